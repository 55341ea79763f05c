# The job runner's libraries: toml++, CLI11 and nlohmann-json, each used
# header only, so the native and the cross build compile the same headers.
# The package folders found on the host are linked into the build folder and
# only they go on the include path (a cross compiler must not see the host's
# other headers). Each package that is missing is named, and the
# configuration fails.

# nand_header_package(TARGET HEADER PACKAGE INSTALL): the interface target
# TARGET for the package whose HEADER (under its own folder) is found.
function(nand_header_package target header package install)
  string(TOUPPER "${target}_INCLUDE_DIR" var)
  find_path(${var} ${header} NO_CMAKE_FIND_ROOT_PATH DOC "The folder that holds ${header} (${package})")
  if(NOT ${var})
    message(SEND_ERROR "${package} is missing: no ${header} was found. Install ${install} "
                       "(scripts/setup does), or set ${var} to the folder that holds ${header}.")
    return()
  endif()
  string(REGEX REPLACE "/.*" "" top "${header}")
  set(staged ${CMAKE_BINARY_DIR}/packages/${target})
  file(MAKE_DIRECTORY ${staged})
  file(CREATE_LINK ${${var}}/${top} ${staged}/${top} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${staged})
endfunction()

nand_header_package(nand_toml toml++/toml.h "toml++" "libtomlplusplus-dev")
nand_header_package(nand_cli11 CLI/CLI.hpp "CLI11" "libcli11-dev")
nand_header_package(nand_json nlohmann/json.hpp "nlohmann-json" "nlohmann-json3-dev")
if(TARGET nand_toml)
  target_compile_definitions(nand_toml INTERFACE TOML_HEADER_ONLY=1)
endif()
