# quorvel-e2e-editors: the window program as built, with its editor discovery
# compiled again so that the editors are looked for below
# <build>/e2e-editors/Applications and handed over through the program
# <build>/e2e-editors/launcher (the two build settings of src/export). The
# hand-over test fills that tree with stand-in editors and a launcher that
# records its arguments. Only editors.cpp is compiled again: its object,
# linked before the libraries, stands in for the one in quorvel_export.
set(QUORVEL_E2E_EDITORS_DIR ${PROJECT_BINARY_DIR}/e2e-editors)
add_executable(quorvel-e2e-editors $<TARGET_OBJECTS:quorvel> ${PROJECT_SOURCE_DIR}/src/export/editors.cpp)
get_target_property(_quorvel_libs quorvel LINK_LIBRARIES)
target_link_libraries(quorvel-e2e-editors PRIVATE ${_quorvel_libs} quorvel_export)
target_compile_definitions(quorvel-e2e-editors PRIVATE
  QUORVEL_APPLICATIONS_DIR="${QUORVEL_E2E_EDITORS_DIR}/Applications"
  QUORVEL_APP_LAUNCHER="${QUORVEL_E2E_EDITORS_DIR}/launcher")
set_target_properties(quorvel-e2e-editors PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUORVEL_E2E_EDITORS_DIR})
