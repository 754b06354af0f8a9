# Helpers shared by every directory of the tree.
#
#   vestra_library(NAME SOURCES... [DEPS targets...])
#     A static library named vestra_NAME (also Vestra::NAME), for a directory vestra/<dir>/.
#     Its headers are included as "vestra/<dir>/X.h" everywhere, so the include directory is
#     the repository root in the build and include/ once installed: nothing else resolves.
#     It is installed with the headers of its directory (include/vestra/<dir>/; headers in
#     internal/ subfolders stay private) and exported as Vestra::NAME (cmake/Install.cmake,
#     docs/embedding.md).
#
#   vestra_test(NAME SOURCES... [DEPS targets...] [LABELS labels...] [ENV VAR=VALUE...])
#     A GoogleTest executable registered with CTest as one test. Tests that host the script
#     runtime (MONO) get the sanitizer options that runtime needs and the label "mono", which
#     `./run tsan` excludes (ctest -LE mono): the runtime's own threads are not instrumented.
#
#     With SCRIPT_ENGINES (implies MONO) the executable is registered twice, as NAME under the
#     JIT and as NAME_interpreter with VESTRA_SCRIPT_ENGINE=interpreter: the script runtime picks
#     its execution engine once per process.
#
#     Every library of the tree in the executable's link closure is named to its sources as
#     VESTRA_TEST_LINKS_<LIBRARY> (vestra_script_bridge: VESTRA_TEST_LINKS_SCRIPT_BRIDGE), so that
#     tests/support/FreshState.h resets exactly the state of what the test links.
#
#   vestra_bench(NAME SOURCES... [DEPS targets...])
#     A Google Benchmark executable linked with bench/Ratio.h's reporter.
#
#   vestra_csharp(TARGET OUTPUT file.dll SOURCES files.cs... [REFERENCES files.dll...] [DEPENDS targets...] [UNSAFE])
#     Compiles C# sources with mcs into a library assembly (with its .mdb debug symbols) at
#     OUTPUT, as the custom target TARGET. UNSAFE allows unsafe code (pointers into native memory).
#
#   vestra_python_protos(TARGET PROTO file.proto OUTPUT_DIR dir)
#     Generates protoc's Python classes of file.proto (dir/<name>_pb2.py) as the custom target
#     TARGET, for the system's Python (VESTRA_SYSTEM_PYTHON) with PYTHONPATH=dir.

include(GNUInstallDirs)

# What the installed programs find at run time, below the prefix, and the same from bin/: an
# installed program looks for it relative to its own place (/proc/self/exe), so a prefix moved
# after the install works as it is (cmake/Install.cmake, docs/embedding.md). The install
# directories are relative to the prefix, as GNUInstallDirs makes them by default.
set(VESTRA_INSTALL_MANAGED_DIR ${CMAKE_INSTALL_LIBDIR}/vestra)
set(VESTRA_INSTALL_BUILTIN_DIR ${CMAKE_INSTALL_DATADIR}/vestra/builtin)
foreach(what MANAGED BUILTIN)
  file(RELATIVE_PATH VESTRA_${what}_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${VESTRA_INSTALL_${what}_DIR})
endforeach()

function(vestra_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vestra_${name} STATIC ${ARG_SOURCES})
  add_library(Vestra::${name} ALIAS vestra_${name})
  set_target_properties(vestra_${name} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(vestra_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(vestra_${name} PUBLIC ${ARG_DEPS})
  target_compile_features(vestra_${name} PUBLIC cxx_std_20)

  install(TARGETS vestra_${name} EXPORT VestraTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The public headers: those of the directory itself, not of its internal/ folder.
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR}/vestra ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vestra/${dir})
  set_property(GLOBAL APPEND PROPERTY VESTRA_LIBRARIES vestra_${name})
  vestra_layer(vestra_${name})
endfunction()

# Records a target of the tree (its directory and direct dependencies) for the layering check
# (cmake/check_layers.py, run by the test layering_test). vestra_library records its own;
# programs of the tree call it themselves.
function(vestra_layer target)
  set_property(GLOBAL APPEND PROPERTY VESTRA_LAYER_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY VESTRA_LAYER_DIR ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# Writes what vestra_layer recorded to `file`: "name|directory|dep;dep;..." per target.
function(vestra_write_layers file)
  get_property(targets GLOBAL PROPERTY VESTRA_LAYER_TARGETS)
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(dir ${t} VESTRA_LAYER_DIR)
    get_target_property(deps ${t} LINK_LIBRARIES)
    if(NOT deps)
      set(deps "")
    endif()
    string(APPEND lines "${t}|${dir}|${deps}\n")
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()

# The libraries of the tree (vestra_library) that the given targets link, directly or through
# other targets, into `out`. Read at configure time: the libraries are declared before the tests.
function(vestra_linked_libraries out)
  get_property(libraries GLOBAL PROPERTY VESTRA_LIBRARIES)
  set(seen "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()  # a package from outside the tree
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${t} LINK_LIBRARIES)
    endif()
    if(deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(found "")
  foreach(t IN LISTS seen)
    if(t IN_LIST libraries)
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(VESTRA_MONO_ASAN_OPTIONS "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:suppressions=${CMAKE_CURRENT_LIST_DIR}/asan-mono.supp")

function(vestra_test name)
  cmake_parse_arguments(ARG "MONO;SCRIPT_ENGINES" "" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  if(ARG_SCRIPT_ENGINES)
    set(ARG_MONO ON)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vestra_linked_libraries(linked ${ARG_DEPS})
  foreach(lib IN LISTS linked)
    string(REGEX REPLACE "^vestra_" "" short ${lib})
    string(TOUPPER ${short} short)
    target_compile_definitions(${name} PRIVATE VESTRA_TEST_LINKS_${short})
  endforeach()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(env ${ARG_ENV})
  if(ARG_MONO AND VESTRA_SANITIZE)
    list(APPEND env ${VESTRA_MONO_ASAN_OPTIONS})
  endif()
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(ARG_MONO)
    list(APPEND ARG_LABELS mono)
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SCRIPT_ENGINES)
    add_test(NAME ${name}_interpreter COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(interpreter_env ${env} VESTRA_SCRIPT_ENGINE=interpreter)
    set_tests_properties(${name}_interpreter PROPERTIES ENVIRONMENT "${interpreter_env}")
    if(ARG_LABELS)
      set_tests_properties(${name}_interpreter PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endif()
endfunction()

function(vestra_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vestra_bench_ratio benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY VESTRA_BENCHES ${name})
endfunction()

function(vestra_csharp target)
  cmake_parse_arguments(ARG "UNSAFE" "OUTPUT" "SOURCES;REFERENCES;DEPENDS" ${ARGN})
  set(sources)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(refs)
  foreach(ref IN LISTS ARG_REFERENCES)
    list(APPEND refs -r:${ref})
  endforeach()
  set(flags)
  if(ARG_UNSAFE)
    list(APPEND flags -unsafe)
  endif()
  get_filename_component(dir ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT} ${ARG_OUTPUT}.mdb
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${MCS} -nologo -warnaserror+ -debug -optimize+ -target:library ${flags} -out:${ARG_OUTPUT} ${refs} ${sources}
    DEPENDS ${sources} ${ARG_REFERENCES} ${ARG_DEPENDS}
    COMMENT "C# ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

function(vestra_python_protos target)
  cmake_parse_arguments(ARG "" "PROTO;OUTPUT_DIR" "" ${ARGN})
  get_filename_component(proto ${ARG_PROTO} ABSOLUTE)
  get_filename_component(proto_dir ${proto} DIRECTORY)
  get_filename_component(name ${proto} NAME_WE)
  set(output ${ARG_OUTPUT_DIR}/${name}_pb2.py)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
    COMMAND ${VESTRA_PROTOC} --python_out=${ARG_OUTPUT_DIR} -I${proto_dir} ${proto}
    DEPENDS ${proto}
    COMMENT "protoc ${name}.proto (Python)"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
