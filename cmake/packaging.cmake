# Debian packages of the target architecture, made by `cpack` in the build
# tree (into packages/):
#   duzoriz       the stripped plug-in, the example profile, the change log
#   duzoriz-host  the runner, the host emulation library and the interface
#                 headers, for commissioning work
# Depends come from dpkg-shlibdeps over the packaged ELF files: their NEEDED
# entries and the symbols files of the target architecture's libc6,
# libstdc++6 and libgcc-s1 (installed as multi-arch packages for a cross
# build). The architecture is the target's, not the build machine's.
set(DUZORIZ_PACKAGE_CONTACT "duzoriz maintainers <duzoriz@localhost>" CACHE STRING
    "Maintainer of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME duzoriz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DUZORIZ_PACKAGE_CONTACT})
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL plugin)
if(DUZORIZ_BUILD_HOST)
    list(APPEND CPACK_COMPONENTS_ALL library headers)
endif()
if(DUZORIZ_BUILD_RUNNER)
    list(APPEND CPACK_COMPONENTS_ALL runner)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DUZORIZ_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runner needs libzozhost.so.1 of its own package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR})

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME duzoriz)
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "BACnet loop device driver plug-in for the field supervision host
duzoriz.so polls nine BACnet analog inputs of one controller over BACnet/IP
and hands the host a 47-byte record per round, with its alarm evaluation.
It is installed where the host loads plug-ins; an example profile is under
the documentation.")
set(CPACK_DEBIAN_HOST_PACKAGE_NAME duzoriz-host)
set(CPACK_DEBIAN_HOST_DESCRIPTION "host runner and host emulation for the duzoriz plug-in
duzoriz-host loads duzoriz.so as the field host does and runs its devices
against a controller, for commissioning a unit; with the host emulation
library libzozhost and the host interface headers.")
set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS "duzoriz (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_HOST_PACKAGE_SUGGESTS "libboost-dev, libjsoncpp-dev")

include(CPack)

cpack_add_component_group(plugin)
cpack_add_component_group(host)
cpack_add_component(plugin GROUP plugin)
cpack_add_component(library GROUP host)
cpack_add_component(headers GROUP host DEPENDS library)
cpack_add_component(runner GROUP host DEPENDS library)
