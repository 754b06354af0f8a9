# Run by ctest as `cmake -P` (tests/install/CMakeLists.txt). Fails with a message naming the step.
#
# One install, moved to another path before anything uses it (the place it was installed to is
# gone): the command line from the moved prefix builds, packs and plays a game, and says so when
# its managed API is missing; examples/embed, a game with a services/Log.h of its own, builds
# against the moved package with find_package(Vestra) and with pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(installed ${WORK_DIR}/installed)  # what cmake --install wrote
# The same files after the move, outside the build tree (whose own managed API stays where it
# is), one place per build tree: everything below uses these.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temp $ENV{TMPDIR})
else()
  set(temp /tmp)
endif()
string(MD5 build_id "${BUILD_DIR}")
set(prefix ${temp}/vestra-moved-install-${build_id})
file(REMOVE_RECURSE ${prefix})

# Runs a command that must exit with `rc` (0 unless EXIT is given); its output is step_output.
function(step what)
  cmake_parse_arguments(ARG "" "EXIT" "" ${ARGN})
  if(NOT DEFINED ARG_EXIT)
    set(ARG_EXIT 0)
  endif()
  execute_process(COMMAND ${ARG_UNPARSED_ARGUMENTS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  INPUT_FILE /dev/null)
  if(NOT rc STREQUAL ARG_EXIT)
    message(FATAL_ERROR "${what}: exit ${rc}, not ${ARG_EXIT}:\n${out}\n${err}")
  endif()
  set(step_output "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_lines what text)
  foreach(line IN LISTS ARGN)
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: no line '${line}' in:\n${text}")
    endif()
  endforeach()
endfunction()

# 1. Install, and what lands where.
step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${installed})
foreach(file lib/cmake/Vestra/VestraConfig.cmake lib/cmake/Vestra/VestraTargets.cmake lib/pkgconfig/vestra.pc
             include/vestra/services/Log.h include/vestra/platform/engine/Engine.h lib/libvestra_engine.a
             lib/vestra/Vestra.Engine.dll bin/vestra share/vestra/builtin/Launch.scene)
  if(NOT EXISTS ${installed}/${file})
    message(FATAL_ERROR "the install has no ${file}")
  endif()
endforeach()
file(GLOB_RECURSE headers RELATIVE ${installed}/include ${installed}/include/*)
foreach(header IN LISTS headers)
  if(header MATCHES "/internal/" OR NOT header MATCHES "^vestra/")
    message(FATAL_ERROR "the install has include/${header}: only the public headers go there, below include/vestra/")
  endif()
endforeach()
# Every header an installed header includes from the framework is installed too (none is private).
foreach(header IN LISTS headers)
  file(STRINGS ${installed}/include/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"vestra/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT EXISTS ${installed}/include/${included})
      message(FATAL_ERROR "the installed include/${header} includes ${included}, which is not installed")
    endif()
  endforeach()
endforeach()
# The targets put only include/ on a consumer's include path.
file(STRINGS ${installed}/lib/cmake/Vestra/VestraTargets.cmake include_lines REGEX "INTERFACE_INCLUDE_DIRECTORIES")
foreach(line IN LISTS include_lines)
  if(NOT line MATCHES "INTERFACE_INCLUDE_DIRECTORIES \"\\\${_IMPORT_PREFIX}/include\"$")
    message(FATAL_ERROR "an installed target puts more than include/ on the include path: ${line}")
  endif()
endforeach()

# No installed file names a place to install to: neither this install's nor the configured one.
step("no install path in the installed files" grep -rlF -e ${installed} -e ${CONFIGURED_PREFIX}/${LIBDIR}/vestra
     -e ${CONFIGURED_PREFIX}/${DATADIR}/vestra ${installed} EXIT 1)

# 2. The prefix moves; the place it was installed to is gone.
file(RENAME ${installed} ${prefix} RESULT renamed)
if(NOT renamed EQUAL 0)  # another file system
  step("move the prefix" mv ${installed} ${prefix})
endif()
if(EXISTS ${installed})
  message(FATAL_ERROR "${installed} is still there after the move")
endif()
step("the moved vestra --version" ${prefix}/bin/vestra --version)

# 3. The command line from the moved prefix: its managed API and built-in first scene are found
#    from its own place. The game is the sample, played from a file:// base.
set(key "Install-Test-Key-0123456789-AES!")  # 32 bytes
set(vestra ${prefix}/bin/vestra)
file(COPY ${SOURCE_DIR}/samples/higher-lower/Game DESTINATION ${WORK_DIR})
set(build_scripts ${vestra} build-scripts ${SOURCE_DIR}/samples/higher-lower/Scripts ${WORK_DIR}/Game --key ${key})
step("the moved vestra build-scripts" ${build_scripts})
expect_lines("the moved vestra build-scripts" "${step_output}" "against ${prefix}/lib/vestra/Vestra.Engine.dll")
step("the moved vestra pack" ${vestra} pack ${WORK_DIR}/Game ${WORK_DIR}/site/hot/DLC/Linux --version 1)
set(play ${vestra} play --platform LinuxPlayer --base-url file://${WORK_DIR}/site/hot/DLC/ --game-scene Game.scene
    --scripts --key ${key} --ui lines --game-seconds 0.2 --timeout 60)
step("the moved vestra play --scripts" ${play} --data ${WORK_DIR}/data1)
expect_lines("the moved vestra play --scripts" "${step_output}"
             "Handing over to the game scene 'Game.scene'." "[Vestra] First card: ")

# Without its managed API the scripts cannot run: the moved prefix's path is named, exit 3 (and
# 1 for build-scripts), whether or not the build tree's copy is still there.
file(RENAME ${prefix}/lib/vestra/Vestra.Engine.dll ${prefix}/lib/vestra/Vestra.Engine.dll.aside)
set(missing "the managed API ${prefix}/lib/vestra/Vestra.Engine.dll is missing")
step("play --scripts without the managed API" ${play} --data ${WORK_DIR}/data2 EXIT 3)
expect_lines("play --scripts without the managed API" "${step_output}" "vestra play: ${missing}" "install Vestra again")
string(FIND "${step_output}" "handed-over" at)
string(FIND "${step_output}" "Handing over" at2)
if(NOT at EQUAL -1 OR NOT at2 EQUAL -1)
  message(FATAL_ERROR "play --scripts without the managed API handed over:\n${step_output}")
endif()
step("build-scripts without the managed API" ${build_scripts} EXIT 1)
expect_lines("build-scripts without the managed API" "${step_output}" "vestra build-scripts: ${missing}")
file(RENAME ${prefix}/lib/vestra/Vestra.Engine.dll.aside ${prefix}/lib/vestra/Vestra.Engine.dll)

# 4. The example game against the moved package, with find_package(Vestra).
set(example_lines
    "[Game] the game's own services/Log.h, beside the framework's" "[Vestra] the game's behaviour starts"
    "[Vestra] three frames ran" "[Vestra] version list 7" "[Vestra] hello from a bundle"
    "[Vestra] managed API found at ${prefix}/lib/vestra/Vestra.Engine.dll")
step("configure the example" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/embed -B ${WORK_DIR}/example -G ${GENERATOR}
     -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
step("build the example" ${CMAKE_COMMAND} --build ${WORK_DIR}/example)
step("run the example" ${WORK_DIR}/example/embed_example ${WORK_DIR}/run1)
expect_lines("the example built with find_package" "${step_output}" ${example_lines})

# 5. The same source with pkg-config; the package's flags first, so a framework directory that
#    could shadow the game's own services/Log.h would.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
step("pkg-config" pkg-config --cflags --libs vestra)
string(STRIP "${step_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
step("pkg-config manageddir" pkg-config --variable=manageddir vestra)
string(STRIP "${step_output}" manageddir)
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
step("build with pkg-config" ${CXX} -std=c++20 ${extra} ${SOURCE_DIR}/examples/embed/main.cpp
     "-DEMBED_MANAGED_DLL=\"${manageddir}/Vestra.Engine.dll\"" ${pc_flags} -I${SOURCE_DIR}/examples/embed/include
     -o ${WORK_DIR}/pc_example)
step("run the pkg-config example" ${WORK_DIR}/pc_example ${WORK_DIR}/run2)
expect_lines("the example built with pkg-config" "${step_output}" ${example_lines})


# 6. A game's build of the tree itself needs neither GoogleTest nor Benchmark.
step("configure without tests" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/no-tests -G ${GENERATOR}
     -DVESTRA_BUILD_TESTS=OFF -DVESTRA_BUILD_BENCH=OFF
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
file(REMOVE_RECURSE ${WORK_DIR} ${prefix})
message(STATUS "a moved install: the command line, find_package, pkg-config, every header, and a build without test frameworks: all fine")
