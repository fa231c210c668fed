# Installs the build into a fresh prefix (one with a blank in its name) and
# checks what a desktop finds there: the program, the MCP bridge, the launcher
# entry naming the installed program and the icon, and the icon itself. The
# entry is checked with desktop-file-validate where it is installed.
set(prefix "${QM_BINARY_DIR}/install check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${QM_BINARY_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${out}")
endif()

set(entry "${prefix}/share/applications/com.quillmere.mac.desktop")
set(icon "${prefix}/share/icons/hicolor/scalable/apps/com.quillmere.mac.svg")
foreach(f "${prefix}/bin/quillmere" "${prefix}/share/quillmere/quillmere-mcp-bridge.mjs" "${entry}" "${icon}")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(READ "${QM_SOURCE_DIR}/resources/app/com.quillmere.mac.svg" shipped)
file(READ "${icon}" installed)
if(NOT shipped STREQUAL installed)
  message(FATAL_ERROR "the installed icon is not the one the windows carry")
endif()

file(READ "${entry}" text)
# One line of the entry, whole (checked one by one: a list would split
# Categories at its semicolons).
function(expect_line line)
  string(FIND "\n${text}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the entry lacks the line ${line}:\n${text}")
  endif()
endfunction()
expect_line("Type=Application")
expect_line("Name=Quillmere")
expect_line("Exec=\"${prefix}/bin/quillmere\"")
expect_line("TryExec=${prefix}/bin/quillmere")
expect_line("Icon=com.quillmere.mac")
expect_line("Categories=Office;ContactManagement;")

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
else()
  message(STATUS "desktop-file-validate not found: the entry's syntax was not checked")
endif()
file(REMOVE_RECURSE "${prefix}")
