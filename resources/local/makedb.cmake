# Builds one SQLite file from SQL text: cmake -DSQLITE3=... -DSQL=in.sql -DOUT=out.db -P makedb.cmake
# The file is made beside its place and renamed over it, so a failed build never leaves half a file.
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
set(tmp "${OUT}.building")
file(REMOVE "${tmp}")
# Beside the SQL text, so that it may ".read" another one of its folder.
get_filename_component(sqldir "${SQL}" DIRECTORY)
execute_process(COMMAND "${SQLITE3}" -bail "${tmp}" INPUT_FILE "${SQL}" WORKING_DIRECTORY "${sqldir}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${tmp}")
  message(FATAL_ERROR "${SQL}: ${err}")
endif()
file(RENAME "${tmp}" "${OUT}")
