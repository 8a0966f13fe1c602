# A copy of the network port module (seqlink_tcp, see serial/CMakeLists.txt)
# beside every program of the tree, where the link looks for it: the two
# windows, seqctl, the tests and the bench programs all find it in their own
# folder, in the build tree as in the Windows package.
function(seq_collect_executables dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    seq_collect_executables(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(seq_place_network_module)
  seq_collect_executables(${CMAKE_SOURCE_DIR} programs)
  set(n 0)
  set(done_dirs)
  foreach(program IN LISTS programs)
    get_target_property(dir ${program} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT dir)
      get_target_property(dir ${program} BINARY_DIR)
    endif()
    list(FIND done_dirs "${dir}" at)
    if(at LESS 0)
      # One copy per folder, made by one target, so parallel builds never
      # write the same file twice.
      math(EXPR n "${n} + 1")
      add_custom_target(seqlink_tcp_copy_${n}
          COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:seqlink_tcp> ${dir}/
          DEPENDS seqlink_tcp
          COMMENT "Network port module beside the programs in ${dir}"
          VERBATIM)
      list(APPEND done_dirs "${dir}")
    endif()
    list(FIND done_dirs "${dir}" at)
    math(EXPR index "${at} + 1")
    add_dependencies(${program} seqlink_tcp_copy_${index})
  endforeach()
endfunction()
