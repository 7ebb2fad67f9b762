# The desktop installation (`cmake --install`, scripts/install-desktop.sh): the app
# and the hosts of its extensions in bin, the plug-ins and the frameworks and platform
# layers they link (shared libraries of this build) in a folder of their own,
# lib/vantor-capture, each finding the others there ($ORIGIN).
include(GNUInstallDirs)
set(VANTOR_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vantor-capture)

# A program installed in bin, beside the app.
function(vantor_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${VANTOR_INSTALL_LIBDIR}")
  # Where a host finds the plug-ins, from the prefix (or the build tree).
  target_compile_definitions(${target} PRIVATE VANTOR_PLUGIN_DIR="${VANTOR_INSTALL_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY VANTOR_INSTALLED_PROGRAMS "$<TARGET_FILE:${target}>")
endfunction()

# A plug-in (a shared module) installed with the libraries. In the build tree it lies
# in the same folder below the build's top, so that the hosts find it the same way.
function(vantor_install_plugin target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${VANTOR_INSTALL_LIBDIR})
  install(TARGETS ${target} LIBRARY DESTINATION ${VANTOR_INSTALL_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY VANTOR_INSTALLED_PLUGINS "$<TARGET_FILE:${target}>")
endfunction()

# The libraries of this build that the installed programs and plug-ins link, gathered
# by hand: install(TARGETS … RUNTIME_DEPENDENCIES) leaves out every library that is a
# target of this build. Called once, after every installed target is known.
function(vantor_install_linked_libraries)
  get_property(programs GLOBAL PROPERTY VANTOR_INSTALLED_PROGRAMS)
  get_property(plugins GLOBAL PROPERTY VANTOR_INSTALLED_PLUGINS)
  install(CODE "set(vantor_programs \"${programs}\")
    set(vantor_plugins \"${plugins}\")
    set(vantor_build_lib \"${CMAKE_BINARY_DIR}/lib\")
    set(vantor_lib_dest \"${VANTOR_INSTALL_LIBDIR}\")
    set(vantor_strip \"${CMAKE_STRIP}\")")
  install(CODE [[
    file(GET_RUNTIME_DEPENDENCIES
      RESOLVED_DEPENDENCIES_VAR vantor_deps
      EXECUTABLES ${vantor_programs}
      MODULES ${vantor_plugins}
      DIRECTORIES "${vantor_build_lib}"
      PRE_EXCLUDE_REGEXES "^ld-linux" "^linux-vdso"
      POST_INCLUDE_REGEXES "^${vantor_build_lib}/"
      POST_EXCLUDE_REGEXES ".*")
    set(vantor_to "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vantor_lib_dest}")
    foreach(dep IN LISTS vantor_deps)
      file(INSTALL "${dep}" DESTINATION "${vantor_to}" FOLLOW_SYMLINK_CHAIN)
      get_filename_component(name "${dep}" NAME)
      if(CMAKE_INSTALL_DO_STRIP AND vantor_strip)  # cmake --install --strip
        execute_process(COMMAND "${vantor_strip}" --strip-unneeded "${vantor_to}/${name}")
      endif()
      unset(runpath)
      file(READ_ELF "${dep}" RUNPATH runpath)  # a library linking none of the others has none
      if(runpath)
        file(RPATH_SET FILE "${vantor_to}/${name}" NEW_RPATH "$ORIGIN")
      endif()
    endforeach()
  ]])
endfunction()
