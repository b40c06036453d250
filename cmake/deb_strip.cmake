# Run by cpack once every component is staged, before the packages are made
# (CPACK_PRE_BUILD_SCRIPTS): what dh_strip does.
# - Each ELF file of a package gets its debug information, from the build
#   tree's file of the same build id, as
#   debug/usr/lib/debug/.build-id/XX/REST.debug (the duzoriz-dbg package),
#   and is stripped as Debian strips: symbols not needed for relocation,
#   .comment and .note removed.

# The build id of an ELF file, empty when it has none.
function(build_id file out)
    execute_process(COMMAND ${CPACK_DUZORIZ_READELF} -n ${file}
        OUTPUT_VARIABLE notes ERROR_QUIET RESULT_VARIABLE failed)
    set(id "")
    if(NOT failed AND notes MATCHES "Build ID: ([0-9a-f]+)")
        set(id ${CMAKE_MATCH_1})
    endif()
    set(${out} ${id} PARENT_SCOPE)
endfunction()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "${ARGN}: ${error}")
    endif()
endfunction()

# The build tree's file named NAME with build id ID and debug information.
function(unstripped_file name id out)
    file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${CPACK_DUZORIZ_BUILD_DIR}/*${name}")
    list(FILTER candidates EXCLUDE REGEX "/_CPack_Packages/")
    foreach(candidate IN LISTS candidates)
        get_filename_component(candidate_name ${candidate} NAME)
        if(candidate_name STREQUAL name AND NOT IS_SYMLINK ${candidate})
            build_id(${candidate} candidate_id)
            execute_process(COMMAND ${CPACK_DUZORIZ_READELF} -S ${candidate} OUTPUT_VARIABLE sections)
            if(candidate_id STREQUAL id AND sections MATCHES "\\.debug_info")
                set(${out} ${candidate} PARENT_SCOPE)
                return()
            endif()
        endif()
    endforeach()
    message(FATAL_ERROR "no file ${name} with build id ${id} and debug information in "
        "${CPACK_DUZORIZ_BUILD_DIR}")
endfunction()

function(split_debug staged debug_root)
    get_filename_component(name ${staged} NAME)
    build_id(${staged} id)
    if(NOT id)
        message(FATAL_ERROR "${staged} has no build id")
    endif()
    unstripped_file(${name} ${id} source)
    string(SUBSTRING ${id} 0 2 head)
    string(SUBSTRING ${id} 2 -1 rest)
    set(debug_file ${debug_root}/usr/lib/debug/.build-id/${head}/${rest}.debug)
    get_filename_component(debug_dir ${debug_file} DIRECTORY)
    file(MAKE_DIRECTORY ${debug_dir})
    run(${CPACK_DUZORIZ_OBJCOPY} --only-keep-debug --compress-debug-sections ${source} ${debug_file})
    file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    execute_process(COMMAND ${CPACK_DUZORIZ_READELF} -h ${staged} OUTPUT_VARIABLE header)
    set(strip ${CPACK_DUZORIZ_STRIP} --remove-section=.comment --remove-section=.note)
    if(header MATCHES "Type: +DYN" AND name MATCHES "\\.so")
        list(APPEND strip --strip-unneeded)
    endif()
    run(${strip} ${staged})
endfunction()

set(debug_root ${CPACK_TEMPORARY_DIRECTORY}/debug)
file(GLOB components LIST_DIRECTORIES true RELATIVE ${CPACK_TEMPORARY_DIRECTORY}
    ${CPACK_TEMPORARY_DIRECTORY}/*)
list(REMOVE_ITEM components debug)
foreach(component IN LISTS components)
    set(root ${CPACK_TEMPORARY_DIRECTORY}/${component})
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
    foreach(file IN LISTS files)
        if(IS_SYMLINK ${file})
            continue()
        endif()
        file(READ ${file} magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            split_debug(${file} ${debug_root})
        endif()
    endforeach()
endforeach()
