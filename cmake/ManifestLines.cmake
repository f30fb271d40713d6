# An install manifest holds one absolute path a line, a folder's ending in "/". It is read whole
# with file(READ): file(STRINGS) would split a line at a non-ASCII byte. Its lines never pass
# through a CMake list either, where a ";" or "[" in a path would split or join them.

# Takes the first line off the text in the variable <text>, which ends with a line break, and
# puts it (without the break) into the variable <line>.
macro(quillmar_pop_line text line)
    string(FIND "${${text}}" "\n" _quillmar_end)
    string(SUBSTRING "${${text}}" 0 ${_quillmar_end} ${line})
    math(EXPR _quillmar_end "${_quillmar_end} + 1")
    string(SUBSTRING "${${text}}" ${_quillmar_end} -1 ${text})
endmacro()
