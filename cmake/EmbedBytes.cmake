# Writes a C++ source that holds a file's bytes as an array:
#   cmake -DINPUT=file -DOUTPUT=source.cpp -DNAME=kName -DNAMESPACE=a::b -P EmbedBytes.cmake
# The source defines  const unsigned char NAME[]  and  const std::size_t NAMESize.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Generated from ${source_name} by cmake/EmbedBytes.cmake; do not edit.
#include <cstddef>
namespace ${NAMESPACE} {
extern const unsigned char ${NAME}[];
extern const std::size_t ${NAME}Size;
const unsigned char ${NAME}[] = {${bytes}};
const std::size_t ${NAME}Size = sizeof(${NAME});
}  // namespace ${NAMESPACE}
")
