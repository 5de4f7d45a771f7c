# tov_library(NAME FOLDER [DEPENDENCY...]): every source below FOLDER as one static library.
function(tov_library name folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# tov_program(NAME [DEPENDENCY...]): NAME/main.cpp, compiled once and linked twice: into bin/ with
# the real platform, and into sim/bin/ with the stand-in.
function(tov_program name)
    add_library(${name}_main OBJECT ${name}/main.cpp)
    target_link_libraries(${name}_main PUBLIC ${ARGN})

    add_executable(${name})
    target_link_libraries(${name} PRIVATE ${name}_main host_platform)
    # No run path: the platform's libraries must be the host's own, never their stand-ins.
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
        SKIP_BUILD_RPATH ON)
    install(TARGETS ${name})

    add_executable(${name}_on_sim)
    target_link_libraries(${name}_on_sim PRIVATE ${name}_main sim_platform)
    set_target_properties(${name}_on_sim PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/sim/bin
        OUTPUT_NAME ${name})
    add_dependencies(stand_in ${name}_on_sim)
endfunction()

# sim_shared_library(NAME SOURCE...): the stand-in for a platform or vendor library, libNAME.so.
function(sim_shared_library name)
    add_library(${name} SHARED ${ARGN})
    target_link_libraries(${name} PRIVATE sim_support)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/sim/lib)
    add_dependencies(stand_in ${name})
endfunction()

# Everything that running a program on the stand-in server takes.
add_custom_target(stand_in)
