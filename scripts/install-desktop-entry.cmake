# Run by "cmake --install": writes the launcher entry for the prefix being
# installed to (QM_DESKTOP_TEMPLATE filled in as QM_DESKTOP_STAGED) and
# installs it under share/applications.
set(_exe "${CMAKE_INSTALL_PREFIX}/bin/quillmere")
# Exec is a command line: the path is quoted, and inside the quotes \ " ` $
# take a backslash and % is doubled; the value as a whole then doubles every
# backslash.
string(REPLACE "\\" "\\\\" _arg "${_exe}")
string(REPLACE "\"" "\\\"" _arg "${_arg}")
string(REPLACE "`" "\\`" _arg "${_arg}")
string(REPLACE "$" "\\$" _arg "${_arg}")
string(REPLACE "%" "%%" _arg "${_arg}")
string(REPLACE "\\" "\\\\" _arg "${_arg}")
set(QM_DESKTOP_EXEC "\"${_arg}\"")
string(REPLACE "\\" "\\\\" QM_DESKTOP_TRYEXEC "${_exe}")
configure_file("${QM_DESKTOP_TEMPLATE}" "${QM_DESKTOP_STAGED}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${QM_DESKTOP_STAGED}")
