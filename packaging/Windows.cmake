# Windows programs and their package: version information and the icon in
# each executable, everything the programs need beside them when installed
# (Qt DLLs, plugins, the mingw-w64 runtime, all stripped), and the CPack
# settings of the zip and the NSIS installer.
#
#   cmake --build build-win && cd build-win && cpack -G "ZIP;NSIS"
#
# scripts/windows.sh does the whole of it (./run windows).

enable_language(RC)

set(SEQ_PROGRAMS korvel power seqctl)
set(SEQ_VENDOR "seqtools")

set(SEQ_DESCRIPTION_korvel "korvel: addressed power sequencer units on a serial bus")
set(SEQ_DESCRIPTION_power  "power: setup of the power sequencer")
set(SEQ_DESCRIPTION_seqctl "seqctl: power sequencers from the command line")
# Start-menu entries for the windowed programs.
set(SEQ_MENU_korvel "korvel")
set(SEQ_MENU_power  "power")

# Version information and icon: one resource script per program.
set(SEQ_RC_ICON "${CMAKE_CURRENT_LIST_DIR}/seqtools.ico")
set(seq_installed_programs)
foreach(program IN LISTS SEQ_PROGRAMS)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(SEQ_RC_NAME ${program})
  set(SEQ_RC_DESCRIPTION "${SEQ_DESCRIPTION_${program}}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in
                 ${CMAKE_BINARY_DIR}/packaging/${program}.rc @ONLY)
  target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/packaging/${program}.rc)
  install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT programs)
  list(APPEND seq_installed_programs ${program})
endforeach()
# What the programs load at run time, stripped into deploy/ at build time so
# that the zip and the installer carry the same small files.
find_program(SEQ_MINGW_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE seq_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE seq_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE seq_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(dll IN ITEMS seq_libstdcxx seq_libgcc seq_winpthread)
  if(NOT IS_ABSOLUTE "${${dll}}" OR NOT EXISTS "${${dll}}")
    message(FATAL_ERROR "mingw-w64 runtime DLL not found (${${dll}}): is g++-mingw-w64-x86-64-posix installed?")
  endif()
endforeach()

# The DLL behind an imported Qt target.
function(seq_qt_dll target out)
  get_target_property(location ${target} IMPORTED_LOCATION_RELEASE)
  if(NOT location)
    get_target_property(location ${target} IMPORTED_LOCATION)
  endif()
  set(${out} "${location}" PARENT_SCOPE)
endfunction()

# subfolder|file pairs; "." is beside the executables.
set(seq_runtime)
set(seq_qt_modules Core Gui Widgets SerialPort Network)  # Network: network ports (tcp://)
# seqctl serve: QtHttpServer, and QtWebSockets, which it loads with it.
if(TARGET Serve)
  list(APPEND seq_qt_modules HttpServer WebSockets)
endif()
foreach(module IN LISTS seq_qt_modules)
  seq_qt_dll(Qt6::${module} dll)
  list(APPEND seq_runtime ".|${dll}")
endforeach()
seq_qt_dll(Qt6::QWindowsIntegrationPlugin dll)
list(APPEND seq_runtime "platforms|${dll}")
# The programs use Fusion (built into Qt); windowsvista is there for
# whoever starts them with -style windowsvista.
seq_qt_dll(Qt6::QWindowsVistaStylePlugin dll)
list(APPEND seq_runtime "styles|${dll}")
list(APPEND seq_runtime ".|${seq_libstdcxx}" ".|${seq_libgcc}" ".|${seq_winpthread}")
# seqctl serve's MQTT bridge: the kit's libmosquitto, and its licence beside it.
if(TARGET Mosquitto)
  get_target_property(dll Mosquitto IMPORTED_LOCATION)
  list(APPEND seq_runtime ".|${dll}")
  install(FILES ${SEQ_MOSQUITTO_LICENSES} DESTINATION licenses/mosquitto COMPONENT programs)
endif()

set(seq_deployed)
foreach(entry IN LISTS seq_runtime)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 sub)
  list(GET pair 1 file)
  get_filename_component(name "${file}" NAME)
  set(out ${CMAKE_BINARY_DIR}/deploy/${sub}/${name})
  add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/deploy/${sub}
      COMMAND ${SEQ_MINGW_STRIP} --strip-unneeded -o ${out} ${file}
      DEPENDS ${file}
      COMMENT "Stripping ${sub}/${name}"
      VERBATIM)
  list(APPEND seq_deployed ${out})
  install(FILES ${out} DESTINATION ${sub} COMPONENT programs)
endforeach()
add_custom_target(seq_deploy ALL DEPENDS ${seq_deployed})

# --- CPack: the zip and the installer -----------------------------------------
set(CPACK_PACKAGE_NAME "seqtools")
set(CPACK_PACKAGE_VENDOR "${SEQ_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "korvel and power: setup programs for power sequencers")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "seqtools")
set(CPACK_PACKAGE_FILE_NAME "seqtools-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/cpack")
set(CPACK_STRIP_FILES ON)
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_PACKAGE_EXECUTABLES)
foreach(program IN LISTS seq_installed_programs)
  if(DEFINED SEQ_MENU_${program})
    list(APPEND CPACK_PACKAGE_EXECUTABLES ${program} "${SEQ_MENU_${program}}")
  endif()
endforeach()

set(CPACK_NSIS_DISPLAY_NAME "seqtools ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "seqtools ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON "${SEQ_RC_ICON}")
set(CPACK_NSIS_MUI_UNIICON "${SEQ_RC_ICON}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "korvel.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_UNINSTALL_NAME "Uninstall")
# The installer's own file name differs from the zip's: set per generator.
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake.in
               ${CMAKE_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackOptions.cmake)
include(CPack)
