# SQLite for the component and the test fixtures: the official amalgamation,
# compiled into the project with the same options on every platform, so that
# the engine the tests exercise is the one that ships.
# scripts/fetch-sqlite-amalgamation.sh puts it into third_party/ from a pinned
# npm package; both that script and this file check the files against the
# one list of hashes in cmake/sqlite-amalgamation.sha256 before anything is
# compiled.
set(DBUPGRADE_SQLITE_AMALGAMATION_DIR
    "${PROJECT_SOURCE_DIR}/third_party/sqlite-amalgamation" CACHE PATH
    "Folder holding sqlite3.c and sqlite3.h")

# Refuses to go on unless every file that `list` names (sha256sum's form)
# lies with that hash in the folder the cache variable `folder_variable`
# names; `fetch` is the script that puts them there.
function(dbupgrade_check_hashes list folder_variable fetch)
  set(folder "${${folder_variable}}")
  file(STRINGS "${list}" _hash_lines)
  foreach(_line IN LISTS _hash_lines)
    if(NOT _line MATCHES "^([0-9a-f]+)  (.+)$")
      message(FATAL_ERROR "${list}: bad line '${_line}'")
    endif()
    set(_expected "${CMAKE_MATCH_1}")
    set(_path "${folder}/${CMAKE_MATCH_2}")
    if(NOT EXISTS "${_path}")
      message(FATAL_ERROR
        "SQLite source file ${_path} is missing. Run ${fetch} (or pass "
        "another folder as -D${folder_variable}=...)")
    endif()
    file(SHA256 "${_path}" _actual)
    if(NOT _actual STREQUAL _expected)
      message(FATAL_ERROR
        "SQLite source file ${_path} has sha256 ${_actual}, expected "
        "${_expected}. Refusing to compile an unverified SQLite.")
    endif()
    # Reconfigure when the file changes, so that a replaced file is checked.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")
  endforeach()
endfunction()

dbupgrade_check_hashes("${PROJECT_SOURCE_DIR}/cmake/sqlite-amalgamation.sha256"
  DBUPGRADE_SQLITE_AMALGAMATION_DIR scripts/fetch-sqlite-amalgamation.sh)

find_package(Threads REQUIRED)
add_library(dbupgrade_sqlite STATIC
  "${DBUPGRADE_SQLITE_AMALGAMATION_DIR}/sqlite3.c")
target_include_directories(dbupgrade_sqlite SYSTEM PUBLIC
  "${DBUPGRADE_SQLITE_AMALGAMATION_DIR}")
# Without HAVE_USLEEP the wait for a busy file sleeps in whole seconds on
# POSIX systems; Windows has its own fine-grained sleep.
# SQLITE_ENABLE_DBPAGE_VTAB: the salvage of a damaged database reads it
# page by page through the sqlite_dbpage table, which the recovery extension
# below cannot do without; built without it, the extension links and then
# fails at its first step ("no such table: sqlite_dbpage").  The table exists
# only where a connection names it, and one SQLite serves every program, so
# the component and the check carry it too, unused.
target_compile_definitions(dbupgrade_sqlite PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0
  SQLITE_ENABLE_DBPAGE_VTAB
  $<$<NOT:$<BOOL:${WIN32}>>:HAVE_USLEEP=1>)
target_link_libraries(dbupgrade_sqlite PUBLIC Threads::Threads
                      $<$<NOT:$<BOOL:${WIN32}>>:m>)
set_target_properties(dbupgrade_sqlite PROPERTIES
  POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
# SQLite is one source file of 9 MB, compiled by one core while the rest of
# a build waits for it.  It is compiled at -O2, as SQLite's own build does,
# in every build type: -O3 took a third longer to compile (35 s against
# 27 s on a 2-core machine).  The sanitizer build checks this project's code,
# not SQLite's, which an instrumented build takes minutes to compile.
if(NOT MSVC)
  target_compile_options(dbupgrade_sqlite PRIVATE -O2)
endif()
if(DBUPGRADE_SANITIZE)
  target_compile_options(dbupgrade_sqlite PRIVATE -fno-sanitize=all -g0)
endif()

# SQLite's recovery extension, the code behind the sqlite3 shell's .recover,
# as SQLite ships it inside the shell: scripts/fetch-sqlite-recover.sh cuts
# its three files out of the pinned shell.c into third_party/, and they are
# checked against cmake/sqlite-recover.sha256 like the amalgamation.  Only
# the salvage of damaged databases links it.
set(DBUPGRADE_SQLITE_RECOVER_DIR
    "${PROJECT_SOURCE_DIR}/third_party/sqlite-recover" CACHE PATH
    "Folder holding sqlite3recover.h, sqlite3recover.c and dbdata.c")
dbupgrade_check_hashes("${PROJECT_SOURCE_DIR}/cmake/sqlite-recover.sha256"
  DBUPGRADE_SQLITE_RECOVER_DIR scripts/fetch-sqlite-recover.sh)

add_library(dbupgrade_sqlite_recover STATIC
  "${DBUPGRADE_SQLITE_RECOVER_DIR}/sqlite3recover.c"
  "${DBUPGRADE_SQLITE_RECOVER_DIR}/dbdata.c")
target_include_directories(dbupgrade_sqlite_recover SYSTEM PUBLIC
  "${DBUPGRADE_SQLITE_RECOVER_DIR}")
target_link_libraries(dbupgrade_sqlite_recover PUBLIC dbupgrade_sqlite)
set_target_properties(dbupgrade_sqlite_recover PROPERTIES
  POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
if(NOT MSVC)
  target_compile_options(dbupgrade_sqlite_recover PRIVATE -O2)
endif()
if(DBUPGRADE_SANITIZE)
  target_compile_options(dbupgrade_sqlite_recover PRIVATE -fno-sanitize=all -g0)
endif()
