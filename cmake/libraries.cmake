# What the programs link from outside: net-snmp, and the platform's own libraries. A missing one
# stops the configuration with one line that says what to set.

# host_library(TARGET VARIABLE NAME...): the first of NAMEs found, as TARGET; set VARIABLE, or a
# folder in CMAKE_PREFIX_PATH, to point at it.
function(host_library target variable)
    find_library(${variable} NAMES ${ARGN} NAMES_PER_DIR)
    if(NOT ${variable})
        message(FATAL_ERROR "${ARGV2} not found: name the folder that holds it in "
            "CMAKE_PREFIX_PATH, or the file in ${variable}")
    endif()
    add_library(${target} SHARED IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${variable}})
endfunction()

# Not netsnmpmibs: it exports names that are ours too.
find_path(NETSNMP_INCLUDE_DIR net-snmp/net-snmp-config.h)
if(NOT NETSNMP_INCLUDE_DIR)
    message(FATAL_ERROR "net-snmp/net-snmp-config.h not found: name the folder that holds "
        "include/net-snmp in CMAKE_PREFIX_PATH, or set NETSNMP_INCLUDE_DIR")
endif()
host_library(netsnmp NETSNMP_LIBRARY libnetsnmp.so netsnmp)
host_library(netsnmpagent NETSNMP_AGENT_LIBRARY libnetsnmpagent.so netsnmpagent)
# The headers include OpenSSL's, whose configuration a multiarch tree keeps apart.
set(include_dirs ${NETSNMP_INCLUDE_DIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND IS_DIRECTORY ${NETSNMP_INCLUDE_DIR}/${CMAKE_LIBRARY_ARCHITECTURE})
    list(APPEND include_dirs ${NETSNMP_INCLUDE_DIR}/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set_target_properties(netsnmp PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${include_dirs}")
set_target_properties(netsnmpagent PROPERTIES INTERFACE_LINK_LIBRARIES netsnmp)

# platform_library(NAME FILE SYMBOL...): the host's libNAME, as the target host_NAME, which only
# build/bin links. Where the host's own is not at hand and the stand-in is built, build/bin is
# linked against a stub of the same name that defines SYMBOLs and nothing else: it is never loaded
# (build/bin has no run path), and on a host the host's own library answers.
function(platform_library name file)
    string(TOUPPER ${name}_LIBRARY variable)
    find_library(${variable} NAMES ${file} ${name} NAMES_PER_DIR)
    if(${variable} OR NOT BUILD_STAND_IN)
        host_library(host_${name} ${variable} ${file} ${name})
        return()
    endif()
    list(TRANSFORM ARGN REPLACE "(.+)" "extern \"C\" void \\1() {}\n")
    string(JOIN "" definitions ${ARGN})
    set(source ${PROJECT_BINARY_DIR}/platform_stubs/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "${definitions}")
    add_library(host_${name} SHARED ${source})
    set_target_properties(host_${name} PROPERTIES
        OUTPUT_NAME ${name}
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/platform_stubs)
    if(file MATCHES "\\.so\\.([0-9]+)$")
        set_target_properties(host_${name} PROPERTIES SOVERSION ${CMAKE_MATCH_1})
    endif()
endfunction()

# Each function that tovhelper calls in them; the link of build/bin/tovhelper names a missing one.
platform_library(nicmgmt libnicmgmt.so.0 NicMgmtCall)
platform_library(vmkmgmt libvmkmgmt.so
    vmk_MgmtUserInit vmk_MgmtUserCallbackInvokeInt vmk_MgmtUserDestroy)
