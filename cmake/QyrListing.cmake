# Helpers of the scripts ctest runs to register the tests a program lists when asked
# (cmake/QyrTestSuites.cmake for GoogleTest executables, examples/host/ListSections.cmake for the
# example host's sections).

# qyr_run_listing(OUT PROGRAM FOLDER TIMEOUT WHAT ARGS...): the output of PROGRAM ARGS... run in
# FOLDER; a failure stops ctest with the program's errors ("Listing WHAT of PROGRAM failed").
function(qyr_run_listing out program folder timeout what)
    execute_process(
        COMMAND "${program}" ${ARGN}
        WORKING_DIRECTORY "${folder}"
        TIMEOUT ${timeout}
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE listing_errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        string(REPLACE "\n" "\n    " listing_errors "${listing_errors}")
        message(FATAL_ERROR "Listing ${what} of ${program} failed (${result}):\n    ${listing_errors}")
    endif()
    set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# Bracket arguments keep names with any character intact.
function(_qyr_bracket out text)
    set(eq "=")
    while(text MATCHES "]${eq}]")
        string(APPEND eq "=")
    endwhile()
    set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()
