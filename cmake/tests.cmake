find_package(GTest REQUIRED)
include(GoogleTest)

# The test files are built for a quick build rather than a quick run: what
# they exercise (the programs' libraries, the component, SQLite) keeps the
# build's own optimisation, while the tests' own code, mostly the test
# framework's macros, is compiled at -Og and shares one precompiled header
# of the framework and the standard library.
add_library(dbupgrade_test_code INTERFACE)
target_compile_options(dbupgrade_test_code INTERFACE -Og)

# Fixtures and stand-ins shared by the tests and the developer tools; they do
# not depend on the test framework.
add_library(dbupgrade_fixtures STATIC
  src/testing/damage.cc
  src/testing/encoding.cc
  src/testing/files.cc
  src/testing/process.cc
  src/testing/recorded_sleep.cc
  src/testing/recording_database.cc
  src/testing/sample_client.cc
  src/testing/sqlite_file.cc
  src/testing/wine.cc)
target_include_directories(dbupgrade_fixtures PUBLIC include src)
target_link_libraries(dbupgrade_fixtures PUBLIC dbupgrade_sqlite
                      dbupgrade_sqlite_recover dbupgrade_vfs
                      PRIVATE dbupgrade_warnings)

# dbupgrade's own run in a test's process, stoppable before any call, and the
# folders that earlier releases' runs left.
add_library(dbupgrade_in_process STATIC src/testing/damaged_client.cc
            src/testing/in_process_run.cc src/testing/release_folder.cc)
target_link_libraries(dbupgrade_in_process PUBLIC dbupgrade_core
                      orvexdb_database dbupgrade_fixtures
                      PRIVATE dbupgrade_warnings)

# Support's three paths on a disturbed folder, compared with one run, for the
# sweeps and for the tool that counts their ends.
add_library(dbupgrade_support_paths STATIC src/testing/support_paths.cc)
target_compile_definitions(dbupgrade_support_paths PRIVATE
  DBUPGRADE_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample"
  DBUPGRADE_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
target_link_libraries(dbupgrade_support_paths PUBLIC dbupgrade_check_core
                      dbupgrade_in_process dbupgrade_fixtures
                      PRIVATE dbupgrade_warnings)

# Checks shared by several test files.
add_library(dbupgrade_testing STATIC src/testing/damaged_run.cc
            src/testing/expectations.cc)
target_compile_definitions(dbupgrade_testing PRIVATE
  DBUPGRADE_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample"
  DBUPGRADE_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
target_link_libraries(dbupgrade_testing PUBLIC dbupgrade_fixtures dbupgrade_core
                      dbupgrade_in_process GTest::gtest
                      PRIVATE dbupgrade_warnings dbupgrade_test_code)

add_executable(sample_client src/tools/sample_client_main.cc)
target_link_libraries(sample_client PRIVATE dbupgrade_fixtures dbupgrade_warnings)

# dbupgrade-check's repair, killed before a chosen statement.
add_executable(repair_stopped src/tools/repair_stopped_main.cc)
target_link_libraries(repair_stopped PRIVATE dbupgrade_check_repair
                      dbupgrade_warnings)

# dbupgrade-check with the repair's wait for a held database made short.
add_executable(check_waiting src/tools/check_waiting_main.cc)
target_link_libraries(check_waiting PRIVATE dbupgrade_check_core
                      dbupgrade_warnings)

# How support's paths end over the sweeps from every release, counted for
# the figures of a change to the check (not run by ctest).
add_executable(support_paths_figures src/tools/support_paths_figures_main.cc)
target_link_libraries(support_paths_figures PRIVATE dbupgrade_support_paths
                      dbupgrade_warnings)

# What the salvage keeps of damaged files against SQLite's recovery alone,
# and what each costs (not run by ctest).
add_executable(salvage_figures src/tools/salvage_figures_main.cc)
target_link_libraries(salvage_figures PRIVATE dbupgrade_salvage
                      dbupgrade_fixtures dbupgrade_warnings)

# The tests' damageable client folder and their kinds of damage, for the
# scripts that measure the check, the run and the salvage on each (not run by
# ctest).
add_executable(damaged_client src/tools/damaged_client_main.cc)
target_link_libraries(damaged_client PRIVATE dbupgrade_in_process
                      dbupgrade_fixtures dbupgrade_warnings)

# Another program holding a database file, for the tests.
add_executable(hold_lock src/tools/hold_lock_main.cc)
target_link_libraries(hold_lock PRIVATE dbupgrade_sqlite dbupgrade_warnings)

set(DBUPGRADE_TEST_DEFINITIONS
  DBUPGRADE_SAMPLE_DIR="${PROJECT_SOURCE_DIR}/sample"
  DBUPGRADE_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata"
  DBUPGRADE_PROGRAM="$<TARGET_FILE:dbupgrade>"
  DBUPGRADE_COMPONENT="$<TARGET_FILE:orvexdb>"
  DBUPGRADE_HOLD_LOCK="$<TARGET_FILE:hold_lock>"
  DBUPGRADE_CHECK_PROGRAM="$<TARGET_FILE:dbupgrade-check>"
  DBUPGRADE_CHECK_WAITING="$<TARGET_FILE:check_waiting>"
  DBUPGRADE_STOPPING_COMPONENT="$<TARGET_FILE:stopping_component>"
  DBUPGRADE_REPAIR_STOPPED="$<TARGET_FILE:repair_stopped>"
  DBUPGRADE_VERSION="${PROJECT_VERSION}"
  DBUPGRADE_I386_LAUNCHER="${PROJECT_SOURCE_DIR}/scripts/with-i386-emulation.sh")

# In-process tests: the upgrade code against stand-ins, the component and the
# platform layer on their own.
add_executable(dbupgrade_tests
  src/arbdb/arbitrage_sample_test.cc
  src/check/advice/rows_set_aside_test.cc
  src/check/inspect/catalogue_effects_test.cc
  src/check/inspect/catalogue_keys_test.cc
  src/check/inspect/copies_beside_test.cc
  src/check/inspect/expected_state_test.cc
  src/vfs/folder_files_test.cc
  src/vfs/folder_view_test.cc
  src/check/inspect/inspection_test.cc
  src/check/inspect/leftover_copies_test.cc
  src/check/inspect/list_history_test.cc
  src/check/inspect/readable_text_test.cc
  src/check/plan/stopped_run_test.cc
  src/check/repair/backup_guard_test.cc
  src/check/repair/distinct_positions_test.cc
  src/check/repair/mend_transaction_test.cc
  src/check/repair/mends_test.cc
  src/check/repair/repair_test.cc
  src/check/salvage/salvage_folder_test.cc
  src/check/inspect/sql_reader_test.cc
  src/arbdb/arbitrage_upgrade_test.cc
  src/common/format_test.cc
  src/common/sql_quoting_test.cc
  src/platform/status_test.cc
  src/common/gbk_test.cc
  src/component/sqlite_database_test.cc
  src/driver/folder_look_test.cc
  src/driver/making_binder_test.cc
  src/driver/run_test.cc
  src/driver/starting_version_test.cc
  src/maindb/main_catalogue_test.cc
  src/maindb/main_upgrade_sample_test.cc
  src/maindb/main_upgrade_test.cc
  src/maindb/renumbered_lists_sample_test.cc
  src/maindb/renumbered_lists_test.cc
  src/maindb/version_test.cc
  src/platform/platform_posix_test.cc
  src/integrity/soundness_test.cc
  src/salvage/put_back_test.cc
  src/salvage/salvage_test.cc
  src/testing/release_folder_test.cc
  src/testing/wine_test.cc)
target_compile_definitions(dbupgrade_tests PRIVATE ${DBUPGRADE_TEST_DEFINITIONS})
target_link_libraries(dbupgrade_tests PRIVATE
  dbupgrade_check_core dbupgrade_in_process dbupgrade_salvage
  dbupgrade_support_paths
  dbupgrade_testing orvexdb GTest::gtest_main
  dbupgrade_warnings dbupgrade_test_code)
target_precompile_headers(dbupgrade_tests PRIVATE
  <gtest/gtest.h> <algorithm> <chrono> <filesystem> <functional> <map>
  <optional> <set> <string> <vector>)
add_dependencies(dbupgrade_tests hold_lock)
# A test that hangs (an open waiting on a pipe, say) fails within minutes
# instead of holding the suite for ctest's default of 25.
gtest_discover_tests(dbupgrade_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 300)

# The sweeps of support's paths over every stop point, refused write and
# release: shards of several seconds each, which ctest starts before the
# short tests (a higher COST), so that the short ones fill the cores at the
# end instead of a long shard running alone.
add_executable(dbupgrade_sweep_tests
  src/check/advice/support_paths_releases_test.cc
  src/check/advice/support_paths_test.cc)
target_compile_definitions(dbupgrade_sweep_tests PRIVATE
                           ${DBUPGRADE_TEST_DEFINITIONS})
target_link_libraries(dbupgrade_sweep_tests PRIVATE
  dbupgrade_support_paths dbupgrade_testing GTest::gtest_main
  dbupgrade_warnings dbupgrade_test_code)
target_precompile_headers(dbupgrade_sweep_tests REUSE_FROM dbupgrade_tests)
gtest_discover_tests(dbupgrade_sweep_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES COST 50 TIMEOUT 900)

# End-to-end tests: the built programs in temporary client folders.  Each run
# of dbupgrade ends with the program's two-second pause, so the folders they
# check are made by in-process runs, and the runs left are the tests'
# subject.
add_executable(dbupgrade_e2e_tests
  src/check/answer_end_to_end_test.cc
  src/check/blocked_folders_end_to_end_test.cc
  src/check/check_end_to_end_test.cc
  src/check/damaged_folders_end_to_end_test.cc
  src/check/odd_folders_end_to_end_test.cc
  src/check/advice/advice_end_to_end_test.cc
  src/check/repair/repair_end_to_end_test.cc
  src/check/salvage/salvage_end_to_end_test.cc
  src/driver/busy_database_test.cc
  src/driver/end_to_end_test.cc)
target_compile_definitions(dbupgrade_e2e_tests PRIVATE ${DBUPGRADE_TEST_DEFINITIONS}
  DBUPGRADE_STANDIN_NATIVE="$<TARGET_FILE:standin_component>")
target_link_libraries(dbupgrade_e2e_tests PRIVATE
  dbupgrade_check_core dbupgrade_support_paths dbupgrade_testing dbupgrade_json
  GTest::gtest_main dbupgrade_warnings dbupgrade_test_code)
target_precompile_headers(dbupgrade_e2e_tests REUSE_FROM dbupgrade_tests)
add_dependencies(dbupgrade_e2e_tests dbupgrade dbupgrade-check orvexdb hold_lock
                 stopping_component repair_stopped check_waiting
                 standin_component)
gtest_discover_tests(dbupgrade_e2e_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 300)

# The project's component, killing the process before a chosen statement:
# runs interrupted at an exact point, for the tests of the check.
add_library(stopping_component SHARED
            src/testing/stopping/stopping_component.cc)
target_compile_definitions(stopping_component PRIVATE ORVEXDB_BUILDING_COMPONENT)
target_link_libraries(stopping_component PRIVATE orvexdb_database
                      dbupgrade_warnings)
set_target_properties(stopping_component PROPERTIES
  OUTPUT_NAME orvexdb
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stopping)

# The recording stand-in of the component, built three ways from one
# source: natively, and for Microsoft's C++ ABI on 32-bit and 64-bit Windows
# with clang and lld-link against MinGW's kernel32 import library, the way a
# client's own component is built (no C runtime).  The tests under Wine
# compare the calls the three receive.
set(DBUPGRADE_STANDIN_SOURCE
    ${PROJECT_SOURCE_DIR}/src/testing/standin/recording_component.cc)
add_library(standin_component SHARED ${DBUPGRADE_STANDIN_SOURCE})
target_include_directories(standin_component PRIVATE include)
target_compile_definitions(standin_component PRIVATE ORVEXDB_BUILDING_COMPONENT)
target_link_libraries(standin_component PRIVATE dbupgrade_warnings)
set_target_properties(standin_component PROPERTIES
  OUTPUT_NAME orvexdb
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin-native)

find_program(DBUPGRADE_CLANGXX NAMES clang++ clang++-14)
find_program(DBUPGRADE_LLD_LINK NAMES lld-link lld-link-14)
set(DBUPGRADE_STANDIN_DLLS)
foreach(_arch i686 x86_64)
  set(_kernel32 /usr/${_arch}-w64-mingw32/lib/libkernel32.a)
  set(DBUPGRADE_STANDIN_${_arch} "")
  if(NOT DBUPGRADE_CLANGXX OR NOT DBUPGRADE_LLD_LINK OR NOT EXISTS ${_kernel32})
    continue()
  endif()
  if(_arch STREQUAL i686)
    set(_link_machine /machine:x86 /safeseh:no)
  else()
    set(_link_machine /machine:x64)
  endif()
  set(_dir ${CMAKE_BINARY_DIR}/standin-msvc-${_arch})
  add_custom_command(
    OUTPUT ${_dir}/orvexdb.dll
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${DBUPGRADE_CLANGXX} --target=${_arch}-pc-windows-msvc -std=c++20
            -O2 -fno-exceptions -fno-rtti -ffreestanding
            -I${PROJECT_SOURCE_DIR}/include -DORVEXDB_BUILDING_COMPONENT
            -c ${DBUPGRADE_STANDIN_SOURCE} -o ${_dir}/standin.obj
    COMMAND ${DBUPGRADE_LLD_LINK} /dll /noentry /nodefaultlib ${_link_machine}
            /out:${_dir}/orvexdb.dll ${_dir}/standin.obj ${_kernel32}
    DEPENDS ${DBUPGRADE_STANDIN_SOURCE} ${PROJECT_SOURCE_DIR}/include/orvexdb/orvexdb.h
    VERBATIM)
  list(APPEND DBUPGRADE_STANDIN_DLLS ${_dir}/orvexdb.dll)
  set(DBUPGRADE_STANDIN_${_arch} ${_dir})
endforeach()
add_custom_target(standin_msvc ALL DEPENDS ${DBUPGRADE_STANDIN_DLLS})

# The Windows builds under Wine.  scripts/test.sh cross-builds them and
# passes their bin folders here; without them (or without Wine) these tests
# are skipped.
set(DBUPGRADE_WIN64_BIN_DIR "" CACHE PATH
    "bin folder of the 64-bit Windows build, for the tests under Wine")
set(DBUPGRADE_WIN32_BIN_DIR "" CACHE PATH
    "bin folder of the 32-bit Windows build, for the tests under Wine")
find_program(DBUPGRADE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CACHE)
if(NOT DBUPGRADE_WINE64)
  set(DBUPGRADE_WINE64 "")
endif()
set(DBUPGRADE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")

add_executable(dbupgrade_wine_tests src/driver/wine_end_to_end_test.cc
               src/check/salvage/salvage_wine_test.cc)
# 32-bit Windows programs need Wine's 32-bit loader, an i386 program: where
# the kernel cannot execute it, the Wine tests run with qemu-user registered
# for i386 in a namespace of their own (scripts/with-i386-emulation.sh).
set(DBUPGRADE_I386_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/with-i386-emulation.sh")
set_target_properties(dbupgrade_wine_tests PROPERTIES
  CROSSCOMPILING_EMULATOR "${DBUPGRADE_I386_LAUNCHER}")
target_compile_definitions(dbupgrade_wine_tests PRIVATE
  ${DBUPGRADE_TEST_DEFINITIONS}
  DBUPGRADE_WIN64_BIN_DIR="${DBUPGRADE_WIN64_BIN_DIR}"
  DBUPGRADE_WIN32_BIN_DIR="${DBUPGRADE_WIN32_BIN_DIR}"
  DBUPGRADE_STANDIN_NATIVE="$<TARGET_FILE:standin_component>"
  DBUPGRADE_STANDIN_WIN64_DIR="${DBUPGRADE_STANDIN_x86_64}"
  DBUPGRADE_STANDIN_WIN32_DIR="${DBUPGRADE_STANDIN_i686}"
  DBUPGRADE_CMAKE="${CMAKE_COMMAND}"
  DBUPGRADE_WINE="${DBUPGRADE_WINE64}"
  DBUPGRADE_WINEPREFIX="${DBUPGRADE_WINEPREFIX}")
target_link_libraries(dbupgrade_wine_tests PRIVATE
  dbupgrade_testing dbupgrade_json GTest::gtest_main dbupgrade_warnings
  dbupgrade_test_code)
add_dependencies(dbupgrade_wine_tests dbupgrade dbupgrade-check orvexdb
                 standin_component standin_msvc stopping_component)

if((DBUPGRADE_WIN64_BIN_DIR OR DBUPGRADE_WIN32_BIN_DIR) AND DBUPGRADE_WINE64)
  # Wine sets up its prefix on first use; doing it once before the tests
  # keeps parallel tests from racing to create it.  A prefix that cannot be
  # set up is a failure: the Windows builds were asked for.
  add_test(NAME wine_prefix
           COMMAND ${DBUPGRADE_I386_LAUNCHER}
                   ${CMAKE_COMMAND} -E env WINEPREFIX=${DBUPGRADE_WINEPREFIX}
                   WINEDEBUG=-all --unset=DISPLAY
                   ${DBUPGRADE_WINE64} wineboot --init)
  # Started first: the prefix takes some fifteen seconds, mostly waiting,
  # and the Wine tests that need it are the longest but the sweeps.
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix
                       TIMEOUT 300 COST 1000)
  gtest_discover_tests(dbupgrade_wine_tests DISCOVERY_TIMEOUT 30
                       PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 300
                       COST 100)
else()
  gtest_discover_tests(dbupgrade_wine_tests DISCOVERY_TIMEOUT 30)
endif()
