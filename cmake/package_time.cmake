# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE): the
# time stamps inside them are SOURCE_DATE_EPOCH, which is, when not given, the
# time of the source tree's last commit, or without git the date of the
# newest CHANGELOG.md entry. Two builds of one commit then make the same
# bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C ${CPACK_DUZORIZ_SOURCE_DIR} log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
        file(STRINGS ${CPACK_DUZORIZ_SOURCE_DIR}/CHANGELOG.md newest
            REGEX "^## [^ ]+ \\([0-9]+-[0-9]+-[0-9]+\\)$" LIMIT_COUNT 1)
        string(REGEX REPLACE ".*\\((.*)\\)$" "\\1" newest "${newest}")
        execute_process(COMMAND date -u -d "${newest}" +%s
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
