# Runs PROGRAM (under EMULATOR for a cross build) and fails unless it prints what EXPECTED holds,
# the README's text.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE printed
                ERROR_VARIABLE errors)
# The Windows C run-time writes text with "\r\n".
string(REPLACE "\r\n" "\n" printed "${printed}")
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT printed STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} exited with ${status} ${errors}and printed\n${printed}"
                      "where the README shows\n${expected}")
endif()
