# Run by ctest as `cmake -P` (tests/install/CMakeLists.txt). Fails with a message naming the step.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_lines what text)
  foreach(line
      "[Vestra] the game's behaviour starts" "[Vestra] three frames ran" "[Vestra] version list 7"
      "[Vestra] hello from a bundle" "[Vestra] managed API found at ${prefix}")
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: no line '${line}' in:\n${text}")
    endif()
  endforeach()
endfunction()

# 1. Install.
step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file lib/cmake/Vestra/VestraConfig.cmake lib/cmake/Vestra/VestraTargets.cmake lib/pkgconfig/vestra.pc
             include/vestra/services/Log.h include/vestra/platform/engine/Engine.h lib/libvestra_engine.a
             lib/vestra/Vestra.Engine.dll bin/vestra share/vestra/builtin/Launch.scene)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install has no ${file}")
  endif()
endforeach()
step("installed vestra --version" ${prefix}/bin/vestra --version)

# 2. The example with find_package(Vestra).
step("configure the example" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/embed -B ${WORK_DIR}/example -G ${GENERATOR}
     -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}"
     "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
step("build the example" ${CMAKE_COMMAND} --build ${WORK_DIR}/example)
step("run the example" ${WORK_DIR}/example/embed_example ${WORK_DIR}/run1)
expect_lines("the example built with find_package" "${step_output}")

# 3. The same source with pkg-config.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
step("pkg-config" pkg-config --cflags --libs vestra)
string(STRIP "${step_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
step("pkg-config manageddir" pkg-config --variable=manageddir vestra)
string(STRIP "${step_output}" manageddir)
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
step("build with pkg-config" ${CXX} -std=c++20 ${extra} ${SOURCE_DIR}/examples/embed/main.cpp
     "-DEMBED_MANAGED_DLL=\"${manageddir}/Vestra.Engine.dll\"" ${pc_flags} -o ${WORK_DIR}/pc_example)
step("run the pkg-config example" ${WORK_DIR}/pc_example ${WORK_DIR}/run2)
expect_lines("the example built with pkg-config" "${step_output}")

# 4. A game's build of the tree itself needs neither GoogleTest nor Benchmark.
step("configure without tests" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/no-tests -G ${GENERATOR}
     -DVESTRA_BUILD_TESTS=OFF -DVESTRA_BUILD_BENCH=OFF
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "install, find_package, pkg-config and a build without test frameworks: all fine")
