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
  # builds give neither -O3 (vehicle gets -O2, below): GCC's -O3 warns falsely there (-Wrestrict in
  # std::string), and so does -O2 in core (-Warray-bounds in std::vector).
  if(name MATCHES "^(core|vehicle)$" AND NOT KVZ_SANITIZE AND NOT KVZ_FUZZ)
    target_compile_options(kvz_${name} PRIVATE $<$<CONFIG:Release>:-O3>)
  endif()
  # Nearly all of the sanitizer build's test time is the car steps and their contacts with the track.
  # At -O2 these two libraries run those up to twice as fast as at -O1; with the check below left out,
  # they compile in a quarter more time than at -O1 with it.
  if(name MATCHES "^(vehicle|world)$" AND KVZ_SANITIZE)
    target_compile_options(kvz_${name} PRIVATE -O2)
  endif()
  # ASan's use-after-scope check keeps every local that the wheel and body steps' always-inline lane
  # helpers take by reference in the stack frame, poisoned and unpoisoned at each end of scope (a 54 KB
  # frame for the wheel step, 9 KB without it): it alone made them three times slower. Only the vehicle
  # library goes without it; its frames' bounds and every heap access stay checked, and so do all of
  # UBSan's checks.
  if(name STREQUAL "vehicle" AND KVZ_SANITIZE)
    target_compile_options(kvz_${name} PRIVATE -fno-sanitize-address-use-after-scope)
  endif()
  # A source's shared headers cost as much as its own code: the sources that fit together compile a few
  # to a unit. Without fast-math and contraction, inlining across them gives the same bits. The fuzz
  # build keeps one unit per source, so each still proves it compiles alone (its own includes).
  if(NOT KVZ_FUZZ)
    kvz_unity_only_listed("${CMAKE_SOURCE_DIR}" "${KVZ_TOGETHER}" ${_src})
    set_target_properties(kvz_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# ctest counts two slots a core (`make test`): a test that computes holds two, so that no more of them run
# at once than there are cores; a real-program test that mostly waits on the clock holds one
# (tests/CMakeLists.txt). Every test this folder adds with add_test computes.
function(kvz_tests_hold_a_core)
  get_property(_tests DIRECTORY PROPERTY TESTS)
  if(_tests)
    set_tests_properties(${_tests} PROPERTIES PROCESSORS 2)
  endif()
endfunction()

# One executable per folder of .cpp files (tests, benches, tools).
function(kvz_program name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE kvz_all)
endfunction()

# Sources known to compile as one unit with the others of their library (checked with each library as
# one unit); the libraries (but in the fuzz build) and the -O0 twin libraries (see kvz_o0_libraries)
# compile them several to a unit. A file-local helper therefore needs a name of its own within its
# library. A source not listed compiles on its own (the single-player replay shares most of its
# file-local records' names with the multiplayer one).
set(KVZ_TOGETHER
  platform/audio.cpp platform/bare_window.cpp platform/clock.cpp platform/display_modes.cpp
  platform/events.cpp platform/gl_device.cpp platform/gl_dxt.cpp platform/gl_plain.cpp
  platform/gl_programs.cpp platform/gl_state.cpp platform/gl_textures.cpp platform/glyphs.cpp
  platform/handover.cpp platform/http.cpp platform/iconv.cpp platform/joystick.cpp platform/jpeg.cpp
  platform/library.cpp platform/msgbox.cpp platform/ogg_vorbis.cpp platform/process.cpp platform/random.cpp
  platform/signature.cpp platform/socket.cpp platform/spawn.cpp platform/terminal.cpp platform/textinput.cpp
  platform/window.cpp core/cartable.cpp core/cipher.cpp core/cmdline.cpp core/config.cpp core/containers.cpp
  core/crc32.cpp core/cubic.cpp core/datafile.cpp core/dmath.cpp core/fileutil.cpp core/fixed.cpp
  core/frame.cpp core/input.cpp core/log.cpp core/pending.cpp core/profile.cpp core/program.cpp
  core/smooth.cpp core/startup.cpp core/textutil.cpp core/track_outline.cpp core/track_sites.cpp
  core/uitext.cpp core/vecmath.cpp render/adapters.cpp render/batch.cpp render/bmp.cpp render/camera.cpp
  render/car_models.cpp render/card_config.cpp render/colour.cpp render/dds.cpp render/depth_sort.cpp
  render/device.cpp render/display_mode.cpp render/dust.cpp render/light_map.cpp render/lod.cpp
  render/material.cpp render/mesh.cpp render/mesh_batcher.cpp render/mesh_draw.cpp render/model_build.cpp
  render/model_edit.cpp render/number_plates.cpp render/object_file.cpp render/object_writer.cpp
  render/physics_shape.cpp render/render_state.cpp render/scene_node.cpp render/screen_layout.cpp
  render/screenshot.cpp render/shadow.cpp render/shared_textures.cpp render/skid_marks.cpp render/sky.cpp
  render/softfill.cpp render/texture.cpp render/transform.cpp render/vertex_shader.cpp ui/button.cpp
  ui/button_mouse.cpp ui/codepage.cpp ui/file_list.cpp ui/font.cpp ui/font_writer.cpp ui/furniture.cpp
  ui/help_panel.cpp ui/interface_colours.cpp ui/line_edit.cpp ui/list_dialog.cpp ui/message.cpp
  ui/message_box.cpp ui/plate_text.cpp ui/prims.cpp ui/screen.cpp ui/text.cpp ui/text_entry.cpp
  vehicle/apply_setup.cpp vehicle/body.cpp vehicle/body_deform.cpp vehicle/car.cpp vehicle/car_contact.cpp
  vehicle/car_draw_lists.cpp vehicle/car_model.cpp vehicle/car_sound_input.cpp vehicle/car_step.cpp
  vehicle/contact.cpp vehicle/control.cpp vehicle/drive_rig.cpp vehicle/driveline.cpp vehicle/engine.cpp
  vehicle/engine_file.cpp vehicle/frame.cpp vehicle/ground.cpp vehicle/mass_model.cpp
  vehicle/physics_object.cpp vehicle/remote_car.cpp vehicle/repair.cpp vehicle/rigid_body.cpp vehicle/rim.cpp
  vehicle/setup.cpp vehicle/skid_pad.cpp vehicle/sync_checks.cpp vehicle/track_progress.cpp vehicle/tyre.cpp
  vehicle/tyre_rig.cpp vehicle/vehdef.cpp vehicle/vehicle_class.cpp vehicle/wheel.cpp
  vehicle/wheel_effects.cpp world/ai_driver.cpp world/ai_line_draw.cpp world/ai_names.cpp
  world/ai_path_info.cpp world/ai_pit.cpp world/ai_race.cpp world/ai_run.cpp world/cloth.cpp world/crowd.cpp
  world/environment.cpp world/grip_table.cpp world/layout_file.cpp world/layout_markers.cpp
  world/layout_objects.cpp world/layout_packets.cpp world/layout_route.cpp world/light_scheme.cpp
  world/material.cpp world/model_draw.cpp world/model_instance.cpp world/object_lists.cpp world/path.cpp
  world/path_draw.cpp world/path_follower.cpp world/path_spline.cpp world/profile_draw.cpp
  world/road_section.cpp world/road_section_draw.cpp world/rubber_file.cpp world/scenery.cpp
  world/section_geometry.cpp world/start_lights.cpp world/start_positions.cpp world/tree.cpp world/world.cpp
  world/world_clock.cpp world/world_draw.cpp world/world_grid.cpp world/world_load.cpp world/world_meshes.cpp
  world/world_model.cpp world/world_object.cpp world/world_writer.cpp world/zones.cpp race/ai_services.cpp
  race/car_checks.cpp race/car_flags.cpp race/car_info.cpp race/car_messages.cpp race/car_progress.cpp
  race/car_route.cpp race/car_rules.cpp race/car_timing.cpp race/controls.cpp race/entrant_cars.cpp
  race/entrant_record.cpp race/entrants.cpp race/grid_file.cpp race/grid_order.cpp race/lap_data.cpp
  race/layout_services.cpp race/mpr_replay.cpp race/race_control.cpp race/race_progress.cpp
  race/race_state.cpp race/remote_car.cpp race/replay_control.cpp race/results.cpp race/session.cpp
  race/session_draw.cpp race/session_keys.cpp race/session_sound.cpp race/session_step.cpp
  race/session_view.cpp race/session_view_draw.cpp display/anim_file.cpp display/car_draw.cpp
  display/car_lighting.cpp display/car_parts.cpp display/car_shadow.cpp display/car_wheels.cpp
  display/central_texts.cpp display/custom_view.cpp display/dash_dials.cpp display/dashboard.cpp
  display/driver_pose.cpp display/engine_panel.cpp display/hud.cpp display/hud_clocks.cpp
  display/hud_state.cpp display/human_system.cpp display/lamps.cpp display/lap_timing.cpp display/links.cpp
  display/overlays.cpp display/pending_choice.cpp display/replay_bar.cpp display/results_table.cpp
  display/skins.cpp display/track_map.cpp display/tyre_diagrams.cpp display/tyre_profile.cpp
  display/wheel_shape.cpp net/admission.cpp net/bans.cpp net/car_check.cpp net/chat_guard.cpp
  net/client_connect.cpp net/command_packets.cpp net/connection_lag.cpp net/connection_loss.cpp
  net/connections.cpp net/downloads.cpp net/embedded_data.cpp net/game_frame.cpp net/game_packets.cpp
  net/host_list.cpp net/host_settings.cpp net/hosting.cpp net/initial_state.cpp net/join_packets.cpp
  net/join_sequence.cpp net/loopback_rig.cpp net/master_link.cpp net/master_link_session.cpp
  net/meeting_room.cpp net/mpr_session.cpp net/multiplayer_step.cpp net/players.cpp net/positions.cpp
  net/race_start_values.cpp net/receive_delay.cpp net/requests.cpp net/sending.cpp net/session_callees.cpp
  net/session_packets.cpp net/session_receive.cpp net/session_rules.cpp net/session_texts.cpp
  net/status_file.cpp net/sync_checks.cpp net/sync_checksum.cpp net/update.cpp net/update_install.cpp
  net/user_names.cpp remote/command_table.cpp remote/commands.cpp remote/host_commands.cpp
  remote/host_console.cpp remote/scripts.cpp remote/telemetry.cpp remote/zizuv_buttons.cpp
  remote/zizuv_events.cpp remote/zizuv_guests.cpp remote/zizuv_packets.cpp remote/zizuv_replies.cpp
  screens/audio_tab.cpp screens/ban_editor.cpp screens/car_select_screen.cpp screens/connection_actions.cpp
  screens/connections_panel.cpp screens/controls_axes_page.cpp screens/controls_buttons_page.cpp
  screens/controls_tab.cpp screens/credits_screen.cpp screens/display_tab.cpp screens/driver_profiles.cpp
  screens/driver_tab.cpp screens/entry_screen.cpp screens/esc_menu.cpp screens/game_tab.cpp
  screens/garage_files.cpp screens/garage_screen.cpp screens/graphics_tab.cpp screens/host_list_view.cpp
  screens/host_screen.cpp screens/intro_screen.cpp screens/join_screen.cpp screens/layout_editor.cpp
  screens/layout_editor_camera.cpp screens/layout_editor_objects.cpp screens/lesson_files.cpp
  screens/lesson_screen.cpp screens/meeting_room_screen.cpp screens/misc_tab.cpp screens/multi_screen.cpp
  screens/music_screen.cpp screens/options_screen.cpp screens/race_panels.cpp screens/replay_screen.cpp
  screens/replay_skins_screen.cpp screens/screen_tab.cpp screens/setup_actions.cpp screens/setup_rows.cpp
  screens/setup_screen.cpp screens/setup_tabs.cpp screens/start_host_screen.cpp screens/startup_pages.cpp
  screens/track_screen.cpp screens/training_screen.cpp screens/update_screen.cpp screens/view_layouts.cpp
  screens/view_tab.cpp devices/bindings.cpp devices/calibration_file.cpp devices/car_sound.cpp
  devices/car_sound_mix.cpp devices/controller_file.cpp devices/controllers.cpp devices/device_file.cpp
  devices/force_feedback.cpp devices/head_tracker.cpp devices/keyboard_steer_file.cpp
  devices/music_channels.cpp devices/music_player.cpp devices/music_stream.cpp devices/response_tables.cpp
  devices/sound.cpp devices/sound_hooks.cpp devices/sound_pump.cpp devices/wav_file.cpp devices/wave.cpp
)

# kvz_o0_twin(NAME SRC_DIR [ARGS...]) checks that a program prints the same bytes whatever the
# optimisation level. It builds SRC_DIR/*.cpp twice: NAME as usual (-O2 against the kvz_<sub>
# libraries) and NAME_O0 at -O0 against kvz_<sub>_O0, twins of the simulation's subsystem libraries
# rebuilt at -O0 from the same sources (made once, shared by every caller). A ctest NAME runs both with ARGS
# and fails unless their stdout is byte-identical (and both exit 0). Have the program print the
# bit patterns (hex) of the values under test, never rounded decimals.
# tests/twins/<name>/ folders are registered automatically by tests/twins/CMakeLists.txt; an
# optional args.txt there holds the arguments, one per line.
# kvz_unity_only_listed(BASE LISTED FILES...) keeps every file of FILES whose path relative to BASE is
# not in LISTED out of unity units: only files checked to fit together share one.
function(kvz_unity_only_listed base listed)
  foreach(f ${ARGN})
    file(RELATIVE_PATH _rel ${base} ${f})
    if(NOT _rel IN_LIST listed)
      set_source_files_properties(${f} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(kvz_o0_libraries)
  get_property(_done GLOBAL PROPERTY KVZ_O0_LIBS_DONE)
  if(_done)
    return()
  endif()
  set(_group "")
  foreach(sub ${KVZ_SUBSYSTEMS})
    # Only what feeds the simulation is compared: the platform layer, menus, drawing of the
    # displays, the network and the outside-program links never do, and link as built.
    if(sub MATCHES "^(platform|ui|display|net|remote|screens)$")
      list(APPEND _group kvz_${sub})
      continue()
    endif()
    get_target_property(_src kvz_${sub} SOURCES)
    kvz_unity_only_listed("${CMAKE_SOURCE_DIR}" "${KVZ_TOGETHER}" ${_src})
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

# kvz_test_groups(TARGET ALONE regex MAX n COST c) registers a GoogleTest binary's tests with ctest a group to
# a process: up to MAX tests of one suite run in one process, as GoogleTest runs them anyway. Starting a
# process costs each sanitized test binary 0.3 s, most of what its quick tests take; a process for each
# test was a third of the sanitizer suite's CPU. Tests whose full names match ALONE keep a process of their
# own: the races of real programs, and any test that must start from a fresh process. The list is written
# when the binary is built (cmake/test_groups_write.cmake, which also sets every test's environment) and
# read by ctest; `<TARGET>_TESTS` there names every ctest test it adds.
function(kvz_test_groups target)
  cmake_parse_arguments(A "" "ALONE;MAX;COST" "" ${ARGN})
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake)
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${_list} -D TARGET=${target}
            -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D BUILD=${CMAKE_BINARY_DIR} -D ALONE=${A_ALONE}
            -D MAX=${A_MAX} -D COST=${A_COST} -P ${CMAKE_SOURCE_DIR}/cmake/test_groups_write.cmake
    BYPRODUCTS ${_list} VERBATIM)
  # A changed writer relinks the binary, which writes the list again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/test_groups_write.cmake)
  file(WRITE ${_include} "if(EXISTS \"${_list}\")\n  include(\"${_list}\")\nelse()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
