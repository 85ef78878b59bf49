# Every .cpp in a subsystem folder belongs to its library: new files need no edit here.
function(kvz_subsystem name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*/*.cpp)
  if(NOT _src)
    set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(kvz_${name} STATIC ${_src})
  target_include_directories(kvz_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  # The car physics must run many times faster than real time. -O3 gives the same bits here (no
  # fast-math, no contraction, and the vectoriser never reorders float sums without them). Sanitizer
  # builds keep their -O1: GCC's -O3 warns falsely there (-Wrestrict in std::string).
  if(name MATCHES "^(core|vehicle)$" AND NOT KVZ_SANITIZE AND NOT KVZ_FUZZ)
    target_compile_options(kvz_${name} PRIVATE $<$<CONFIG:Release>:-O3>)
  endif()
endfunction()

# One executable per folder of .cpp files (tests, benches, tools).
function(kvz_program name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE kvz_all)
endfunction()

# Sources of the -O0 twin libraries that define helpers of the same name as another source of their
# library, compiled on their own (see kvz_o0_libraries).
set(KVZ_O0_APART
  core/frame.cpp
  core/uitext.cpp
  devices/car_sound_mix.cpp
  devices/controller_file.cpp
  devices/controllers.cpp
  devices/device_file.cpp
  devices/keyboard_steer_file.cpp
  devices/wave.cpp
  race/car_progress.cpp
  race/lap_data.cpp
  race/remote_car.cpp
  race/results.cpp
  race/session.cpp
  race/session_keys.cpp
  race/session_step.cpp
  race/session_view.cpp
  race/session_view_draw.cpp
  race/spr_replay.cpp
  render/dds.cpp
  render/device.cpp
  render/material.cpp
  render/model_edit.cpp
  render/object_file.cpp
  render/vertex_shader.cpp
  vehicle/car.cpp
  vehicle/car_step.cpp
  vehicle/control.cpp
  vehicle/engine.cpp
  vehicle/remote_car.cpp
  vehicle/tyre.cpp
  vehicle/wheel.cpp
  world/ai_race.cpp
  world/layout_objects.cpp
  world/path_draw.cpp
  world/section_geometry.cpp
  world/start_positions.cpp
  world/tree.cpp
  world/world_clock.cpp
  world/world_draw.cpp
  world/world_load.cpp
)
list(TRANSFORM KVZ_O0_APART PREPEND ${CMAKE_SOURCE_DIR}/)

# kvz_o0_twin(NAME SRC_DIR [ARGS...]) checks that a program prints the same bytes whatever the
# optimisation level. It builds SRC_DIR/*.cpp twice: NAME as usual (-O2 against the kvz_<sub>
# libraries) and NAME_O0 at -O0 against kvz_<sub>_O0, twins of the simulation's subsystem libraries
# rebuilt at -O0 from the same sources (made once, shared by every caller). A ctest NAME runs both with ARGS
# and fails unless their stdout is byte-identical (and both exit 0). Have the program print the
# bit patterns (hex) of the values under test, never rounded decimals.
# tests/twins/<name>/ folders are registered automatically by tests/twins/CMakeLists.txt; an
# optional args.txt there holds the arguments, one per line.
function(kvz_o0_libraries)
  get_property(_done GLOBAL PROPERTY KVZ_O0_LIBS_DONE)
  if(_done)
    return()
  endif()
  set_source_files_properties(${KVZ_O0_APART} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set(_group "")
  foreach(sub ${KVZ_SUBSYSTEMS})
    # Only what feeds the simulation is compared: the platform layer, menus, drawing of the
    # displays, the network and the outside-program links never do, and link as built.
    if(sub MATCHES "^(platform|ui|display|net|remote|screens)$")
      list(APPEND _group kvz_${sub})
      continue()
    endif()
    get_target_property(_src kvz_${sub} SOURCES)
    add_library(kvz_${sub}_O0 STATIC EXCLUDE_FROM_ALL ${_src})
    target_include_directories(kvz_${sub}_O0 PUBLIC ${CMAKE_SOURCE_DIR})
    # Only their output is compared: no line tables.
    target_compile_options(kvz_${sub}_O0 PRIVATE -O0 -g0)
    # -O0 inlines nothing across functions, so compiling several sources as one unit gives the same code
    # and parses their shared headers once.
    set_target_properties(kvz_${sub}_O0 PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    get_target_property(_libs kvz_${sub} INTERFACE_LINK_LIBRARIES)
    if(_libs)
      target_link_libraries(kvz_${sub}_O0 PUBLIC ${_libs})
    endif()
    list(APPEND _group kvz_${sub}_O0)
  endforeach()
  list(JOIN _group "," _csv)
  add_library(kvz_all_O0 INTERFACE)
  target_link_libraries(kvz_all_O0 INTERFACE "$<LINK_GROUP:RESCAN,${_csv}>")
  set_property(GLOBAL PROPERTY KVZ_O0_LIBS_DONE TRUE)
endfunction()

function(kvz_o0_twin name dir)
  kvz_o0_libraries()
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE kvz_all)
  add_executable(${name}_O0 ${_src})
  target_compile_options(${name}_O0 PRIVATE -O0 -g0)
  target_link_libraries(${name}_O0 PRIVATE kvz_all_O0)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DA=$<TARGET_FILE:${name}> -DB=$<TARGET_FILE:${name}_O0>
                   "-DARGS=${ARGN}" -P ${CMAKE_SOURCE_DIR}/cmake/twin_compare.cmake)
  # Twins run two programs one after the other, the AI race's for minutes: started early in a clean
  # build's first run (see the test costs in tests/CMakeLists.txt).
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=disk" COST 100)
endfunction()
