# Every .cpp in a subsystem folder belongs to its library: new files need no edit here.
function(kvz_subsystem name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*/*.cpp)
  if(NOT _src)
    set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(kvz_${name} STATIC ${_src})
  target_include_directories(kvz_${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# One executable per folder of .cpp files (tests, benches, tools).
function(kvz_program name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE kvz_all)
endfunction()
