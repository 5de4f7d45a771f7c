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
        SKIP_BUILD_RPATH ON
        ON_HOST ON)
    install(TARGETS ${name})

    if(NOT BUILD_STAND_IN)
        return()
    endif()
    add_executable(${name}_on_sim)
    target_link_libraries(${name}_on_sim PRIVATE ${name}_main sim_platform)
    set_target_properties(${name}_on_sim PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/sim/bin
        OUTPUT_NAME ${name})
    add_dependencies(sim_programs ${name}_on_sim)
endfunction()

# platform_libraries(TARGET NAME...): TARGET calls the platform's library libNAME. What links it
# gets the host's own (host_NAME) in bin/, and the stand-in (NAME) everywhere else.
function(platform_libraries target)
    foreach(name ${ARGN})
        target_link_libraries(${target} PUBLIC
            $<IF:$<BOOL:$<TARGET_PROPERTY:ON_HOST>>,host_${name},${name}>)
    endforeach()
endfunction()

# sim_shared_library(NAME SOURCE...): the stand-in for a platform or vendor library, libNAME.so.
function(sim_shared_library name)
    add_library(${name} SHARED ${ARGN})
    target_link_libraries(${name} PRIVATE sim_support)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/sim/lib)
    add_dependencies(sim_programs ${name})
endfunction()

if(BUILD_STAND_IN)
    # The three programs as the stand-in runs them, with the libraries that they load.
    add_custom_target(sim_programs)
    # Everything that running a program on the stand-in server takes.
    add_custom_target(stand_in)
    add_dependencies(stand_in sim_programs)
endif()
