# Deployment settings, built in as defaults. Each has an environment variable of
# the same name that overrides it at start-up when its value is valid.
set(NIMBO_API_BASE_URL "http://127.0.0.1:8787" CACHE STRING
    "Community server base address (absolute http: or https: address, or empty for the page's own origin)")
set(NIMBO_UPDATE_MANIFEST_URL "https://releases.tesvarn.app/public/Nimbo/latest.json" CACHE STRING
    "Release feed address (HTTPS only)")
set(NIMBO_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTQ1QjY3Qzg4Nzk0NjE4RApSV1NOWVpTSHlHZGJwRHd0Q2c0dkdmSXlCRGNTUFlFL0NxclBFWitVSVk2MkpERmlKVmRycmVXNAo="
    CACHE STRING "Updater public key: base64 of a two-line minisign public-key file")
set(NIMBO_UPDATE_CA_FILE "" CACHE STRING "Extra CA certificate file trusted beside the system bundle (empty: none)")
set(NIMBO_INSTALLER_RUNNER "" CACHE STRING "Program that the install step starts with the installer path and arguments (empty: none)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/nimbo/build_settings.h @ONLY)
add_library(nimbo_build_settings INTERFACE)
target_include_directories(nimbo_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
