# cmake -DINPUT=file -DOUTPUT=file.cpp -DREGISTER=function -P EmbedBytes.cmake
# Writes a C++ source holding INPUT's bytes that hands them to REGISTER(bytes,
# size) during static initialisation.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by cmake/EmbedBytes.cmake; do not edit.
#include <cstddef>
#include <cstdint>

void ${REGISTER}(const std::uint8_t* bytes, std::size_t size);

namespace {

const std::uint8_t kBytes[] = {
    ${bytes}
};

const bool kRegistered = (${REGISTER}(kBytes, ${size}), true);

}  // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
