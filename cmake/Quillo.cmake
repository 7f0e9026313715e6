# Shared build helpers.

if(QUILLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUILLO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings in our own code; errors with QUILLO_WERROR.
function(quillo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # GCC 12 at -O3 flags std::string's own inlined copies ("x" + std::string) as overlapping
  # (its bug 105329); AddressSanitizer checks real overlaps.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QUILLO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order,
# then DIR itself when it has one. Lets each module own its build file.
function(quillo_add_subdirs dir)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# A GoogleTest executable under tests/, registered with CTest; each of its cases fails
# after TIMEOUT seconds (default 120). Test files live in tests/data/ (tests/data/test_data.h).
# quillo_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT seconds])
function(quillo_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                              BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/data)
  target_compile_definitions(${T_NAME} PRIVATE
    QUILLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUILLO_BIN_DIR="${QUILLO_BIN_DIR}")
  quillo_warnings(${T_NAME})
  include(GoogleTest)
  set(props ENVIRONMENT "SDL_AUDIODRIVER=dummy" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# quillo_embed(OUTPUT file.cpp FUNCTION name ENTRIES "type|id|path" ...)
# Generates a source whose function registers the files as resources (platform/kernel/resources.h).
function(quillo_embed)
  cmake_parse_arguments(E "" "OUTPUT;FUNCTION" "ENTRIES" ${ARGN})
  set(deps "")
  foreach(entry ${E_ENTRIES})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 2 path)
    list(APPEND deps "${path}")
  endforeach()
  string(REPLACE ";" "\\;" entries_arg "${E_ENTRIES}")
  add_custom_command(OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${E_OUTPUT} -DFUNCTION=${E_FUNCTION} "-DENTRIES=${entries_arg}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${deps} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${E_FUNCTION}" VERBATIM)
endfunction()
