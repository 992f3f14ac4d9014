# Writes the thumbnailer entry for an install prefix without installing:
#   cmake -DPREFIX=/some/prefix -DDATADIR=/where/share -P write_thumbnailer_entry.cmake
# writes DATADIR/thumbnailers/orvane.thumbnailer naming PREFIX/bin/orvane-cli.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ThumbnailerEntry.cmake)
orvane_write_thumbnailer_entry("${PREFIX}" bin "${DATADIR}")
