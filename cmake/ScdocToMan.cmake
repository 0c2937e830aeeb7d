# Turns a scdoc page into roff and a gzip-compressed copy of it, the form manual pages are
# installed in:
#   cmake -DSCDOC=... -DGZIP=... -DINPUT=page.scd -DOUTPUT=page.1 -P ScdocToMan.cmake
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${INPUT}" OUTPUT_FILE "${OUTPUT}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "scdoc failed on ${INPUT}: ${status}")
endif()
# -n leaves the name and time out of the header, so the same page gives the same bytes.
execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.gz")
  message(FATAL_ERROR "gzip failed on ${OUTPUT}: ${status}")
endif()
