# Build settings: fixed when the program is built. The release executable has
# no runtime override; tolv_testing also reads TOLV_TESTING_<NAME>.
set(TOLV_VERSION "v0.8.11" CACHE STRING "Version text (may be empty in development builds)")
set(TOLV_DOWNLOAD_ROOT "" CACHE STRING "HTTPS root of the download site; empty disables upgrades")
set(TOLV_DISTRIBUTION "tolv" CACHE STRING "Distribution name of the published executable")
set(TOLV_API_HOST "api.corvalen.example" CACHE STRING "Default API host (no scheme)")
set(TOLV_SERVER_URL "" CACHE STRING "Default server URL; empty unless the build sets it")
set(TOLV_IDENTITY_URL "https://identity.corvalen.example" CACHE STRING "Identity service address, no trailing slash")
set(TOLV_IDENTITY_CLIENT_KEY "" CACHE STRING "Identity client key: 32 upper-case hexadecimal characters")
set(TOLV_CALLBACK_URL "https://app.corvalen.example/authorize" CACHE STRING "Sign-in callback address")
set(TOLV_HOME_PAGE "https://corvalen.example" CACHE STRING "Home page address")
set(TOLV_SUPPORT_ADDRESS "support@corvalen.example" CACHE STRING "Support contact address")
set(TOLV_UPGRADE_PUBLIC_KEY "" CACHE STRING "PEM public key (ECDSA P-256) that signs published images; empty disables upgrades")
set(TOLV_QUICKSTART_ROOT "https://code.corvalen.example/corvalen" CACHE STRING "Base address of the quickstart template archives, no trailing slash")
set(TOLV_ENVIRONMENTS_DOMAIN "apps.corvalen.example" CACHE STRING "Domain the platform publishes environments under: https://<name>.<domain>")

# The names, in one place; each becomes buildsettings::<Name>().
set(TOLV_SETTING_NAMES
  VERSION DOWNLOAD_ROOT DISTRIBUTION API_HOST SERVER_URL IDENTITY_URL
  IDENTITY_CLIENT_KEY CALLBACK_URL HOME_PAGE SUPPORT_ADDRESS UPGRADE_PUBLIC_KEY QUICKSTART_ROOT
  ENVIRONMENTS_DOMAIN)

# Values go through a raw string literal so no value needs escaping.
set(_entries "")
foreach(n IN LISTS TOLV_SETTING_NAMES)
  string(APPEND _entries "TOLV_SETTING(${n}, R\"tolvsetting(${TOLV_${n}})tolvsetting\")\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/settings_values.inc CONTENT "${_entries}")
