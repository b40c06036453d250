# Run by cpack once the packages' files are staged and stripped
# (CPACK_PRE_BUILD_SCRIPTS): every staged file and folder is dated
# SOURCE_DATE_EPOCH (package_time.cmake), whatever the times of the tree it
# was built in; cpack only caps later times at it.
execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot date the staged files at SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH}")
endif()
