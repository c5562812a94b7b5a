# SQLite for the component.  On Debian the system library is used.  A
# Windows build compiles the official amalgamation, which
# scripts/fetch-sqlite-amalgamation.sh takes from a pinned npm package; its
# files are checked against known hashes before anything is compiled.
if(NOT WIN32)
  find_package(SQLite3 REQUIRED)
  add_library(dbupgrade_sqlite INTERFACE)
  target_link_libraries(dbupgrade_sqlite INTERFACE SQLite::SQLite3)
  return()
endif()

set(DBUPGRADE_SQLITE_AMALGAMATION_DIR "" CACHE PATH
    "Folder holding sqlite3.c and sqlite3.h for the Windows component")
set(_sqlite_expected_sha256_sqlite3.c
    60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422)
set(_sqlite_expected_sha256_sqlite3.h
    9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e)

foreach(_file sqlite3.c sqlite3.h)
  set(_path "${DBUPGRADE_SQLITE_AMALGAMATION_DIR}/${_file}")
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR
      "SQLite amalgamation file ${_path} is missing. Run "
      "scripts/fetch-sqlite-amalgamation.sh and pass its folder as "
      "-DDBUPGRADE_SQLITE_AMALGAMATION_DIR=...")
  endif()
  file(SHA256 "${_path}" _actual)
  if(NOT _actual STREQUAL _sqlite_expected_sha256_${_file})
    message(FATAL_ERROR
      "SQLite amalgamation file ${_path} has sha256 ${_actual}, expected "
      "${_sqlite_expected_sha256_${_file}}. Refusing to compile an "
      "unverified SQLite.")
  endif()
endforeach()

add_library(dbupgrade_sqlite STATIC
  "${DBUPGRADE_SQLITE_AMALGAMATION_DIR}/sqlite3.c")
target_include_directories(dbupgrade_sqlite SYSTEM PUBLIC
  "${DBUPGRADE_SQLITE_AMALGAMATION_DIR}")
target_compile_definitions(dbupgrade_sqlite PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0)
set_target_properties(dbupgrade_sqlite PROPERTIES
  POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
