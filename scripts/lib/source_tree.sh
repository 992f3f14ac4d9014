# copy_source_tree DEST: copies the source tree (the folder above scripts/)
# into DEST: in a git checkout the files git tracks or would track, as they
# are in the work tree (uncommitted changes included, ignored files and
# build trees not); elsewhere everything but build/, dist/ and .cache/.
copy_source_tree() {
  local dest="$1"
  local top
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  mkdir -p "$dest"
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Files deleted but not yet committed are still listed: tar skips them.
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
      tar --null -T - --ignore-failed-read -c 2>/dev/null) | tar -x -C "$dest"
  else
    (cd "$top" && tar -c --exclude=./build --exclude=./dist --exclude=./.cache .) | tar -x -C "$dest"
  fi
}
