# Third-party libraries, each as an imported target under solvenby::.
# Debian's packages are found in the system; SQLCipher and blst are built by
# scripts/setup from pinned npm packages into SOLVENBY_DEPS_PREFIX.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)
if(SOLVENBY_BENCH AND NOT SOLVENBY_FUZZ AND NOT SOLVENBY_SANITIZE)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_library(solvenby::sodium ALIAS PkgConfig::SODIUM)
# The Olm double ratchet of the chat; only messaging/olm calls it.
pkg_check_modules(OLM REQUIRED IMPORTED_TARGET olm)
add_library(solvenby::olm ALIAS PkgConfig::OLM)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
add_library(solvenby::secp256k1 ALIAS PkgConfig::SECP256K1)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
add_library(solvenby::argon2 ALIAS PkgConfig::ARGON2)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
add_library(solvenby::libsecret ALIAS PkgConfig::LIBSECRET)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
add_library(solvenby::curl ALIAS PkgConfig::CURL)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
add_library(solvenby::qrencode ALIAS PkgConfig::QRENCODE)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
add_library(solvenby::zbar ALIAS PkgConfig::ZBAR)
# The desktop program's toolkit, web view, tray, notifications and the
# page's compression (only the shell links them).
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
add_library(solvenby::gtk ALIAS PkgConfig::GTK3)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
add_library(solvenby::webkitgtk ALIAS PkgConfig::WEBKITGTK)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
add_library(solvenby::appindicator ALIAS PkgConfig::APPINDICATOR)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
add_library(solvenby::libnotify ALIAS PkgConfig::LIBNOTIFY)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
add_library(solvenby::brotlienc ALIAS PkgConfig::BROTLIENC)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
add_library(solvenby::brotlidec ALIAS PkgConfig::BROTLIDEC)
# The languages' own rules for the dialogs' words (plurals, units, days,
# months, clocks): the ICU that WebKitGTK's Intl reads as well.
find_package(ICU REQUIRED COMPONENTS uc i18n)

function(solvenby_plain_library name header lib)
  find_path(${name}_INCLUDE ${header} REQUIRED)
  find_library(${name}_LIBRARY ${lib} REQUIRED)
  add_library(solvenby::${name} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(solvenby::${name} PROPERTIES
    IMPORTED_LOCATION "${${name}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${${name}_INCLUDE}")
endfunction()
solvenby_plain_library(randomx randomx.h randomx)
# OpenCL: headers only. The ICD loader (libOpenCL.so.1) is opened at run
# time, so a machine without one still starts, with the GPU lane off.
find_path(OPENCL_HEADERS_INCLUDE CL/cl.h REQUIRED)
add_library(solvenby::opencl_headers INTERFACE IMPORTED GLOBAL)
set_target_properties(solvenby::opencl_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${OPENCL_HEADERS_INCLUDE}"
  INTERFACE_COMPILE_DEFINITIONS "CL_TARGET_OPENCL_VERSION=120;CL_USE_DEPRECATED_OPENCL_1_2_APIS")
solvenby_plain_library(rocksdb rocksdb/db.h rocksdb)

# Built from the pinned npm packages (third_party/README.md).
if(EXISTS "${SOLVENBY_DEPS_PREFIX}/lib/libsqlcipher.a")
  add_library(solvenby::sqlcipher STATIC IMPORTED GLOBAL)
  set_target_properties(solvenby::sqlcipher PROPERTIES
    IMPORTED_LOCATION "${SOLVENBY_DEPS_PREFIX}/lib/libsqlcipher.a"
    INTERFACE_INCLUDE_DIRECTORIES "${SOLVENBY_DEPS_PREFIX}/include/sqlcipher"
    INTERFACE_COMPILE_DEFINITIONS "SQLITE_HAS_CODEC")
  target_link_libraries(solvenby::sqlcipher INTERFACE OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
else()
  message(WARNING "SQLCipher not found under ${SOLVENBY_DEPS_PREFIX}: run scripts/setup")
endif()
if(EXISTS "${SOLVENBY_DEPS_PREFIX}/lib/libblst.a")
  add_library(solvenby::blst STATIC IMPORTED GLOBAL)
  set_target_properties(solvenby::blst PROPERTIES
    IMPORTED_LOCATION "${SOLVENBY_DEPS_PREFIX}/lib/libblst.a"
    INTERFACE_INCLUDE_DIRECTORIES "${SOLVENBY_DEPS_PREFIX}/include/blst")
else()
  message(WARNING "blst not found under ${SOLVENBY_DEPS_PREFIX}: run scripts/setup")
endif()
