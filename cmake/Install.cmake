# The installed package (docs/embedding.md): the libraries and headers (vestra_library), the
# umbrella target Vestra::Vestra, the managed API assembly, the command line with its built-in
# resources, the CMake package (find_package(Vestra)) and the pkg-config module "vestra".
include(CMakePackageConfigHelpers)

get_property(vestra_libraries GLOBAL PROPERTY VESTRA_LIBRARIES)

# Every library at once.
add_library(vestra_all INTERFACE)
add_library(Vestra::Vestra ALIAS vestra_all)
set_target_properties(vestra_all PROPERTIES EXPORT_NAME Vestra)
target_link_libraries(vestra_all INTERFACE ${vestra_libraries})
install(TARGETS vestra_all EXPORT VestraTargets)

# The managed API the scripts compile against, where ManagedApi::AssemblyDir() of an installed
# program finds it (VESTRA_INSTALL_MANAGED_DIR, cmake/Vestra.cmake).
install(FILES ${VESTRA_MANAGED_DLL} ${VESTRA_MANAGED_DLL}.mdb DESTINATION ${VESTRA_INSTALL_MANAGED_DIR})

install(EXPORT VestraTargets NAMESPACE Vestra:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vestra)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VestraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VestraConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vestra
  PATH_VARS VESTRA_INSTALL_MANAGED_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VestraConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VestraConfig.cmake ${PROJECT_BINARY_DIR}/VestraConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vestra)

set(VESTRA_PC_LIBS "")
foreach(library IN LISTS vestra_libraries)
  string(REGEX REPLACE "^vestra_" "" name ${library})
  string(APPEND VESTRA_PC_LIBS " -lvestra_${name}")
endforeach()
string(STRIP "${VESTRA_PC_LIBS}" VESTRA_PC_LIBS)
# Relative to the module's own place, so an install under another --prefix works as it is.
file(RELATIVE_PATH pc_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
set(VESTRA_PC_PREFIX "\${pcfiledir}/${pc_up}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vestra.pc.in ${PROJECT_BINARY_DIR}/vestra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vestra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
