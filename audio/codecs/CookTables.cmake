# The cook decoder's tables: the format's own (tables/cook.json) and the
# fixed-point decoder's derived ones (centroid and dither pairs, Q16 coupling
# scales, gain fractions), which tables/DeriveCookFixedTables.py computes at
# build time so that the decoder itself needs no floating point. Both go
# through the one table generator. Included by this folder's CMakeLists.txt
# after the library is declared.
set(_cook_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/audio/codecs)
set(_cook_tables_dir ${CMAKE_CURRENT_SOURCE_DIR}/tables)
add_custom_command(
  OUTPUT ${_cook_gen_dir}/CookTables.h ${_cook_gen_dir}/CookTables.cpp
  COMMAND Python3::Interpreter ${_cook_tables_dir}/GenerateCodecTables.py
          ${_cook_tables_dir}/cook.json CookTables ${_cook_gen_dir} CookTables
  DEPENDS ${_cook_tables_dir}/GenerateCodecTables.py ${_cook_tables_dir}/cook.json
  COMMENT "Generating the cook tables from tables/cook.json")
add_custom_command(
  OUTPUT ${_cook_gen_dir}/cook_fixed.json
  COMMAND Python3::Interpreter ${_cook_tables_dir}/DeriveCookFixedTables.py
          ${_cook_tables_dir}/cook.json ${_cook_gen_dir}/cook_fixed.json
  DEPENDS ${_cook_tables_dir}/DeriveCookFixedTables.py ${_cook_tables_dir}/cook.json
  COMMENT "Deriving the fixed-point cook tables")
add_custom_command(
  OUTPUT ${_cook_gen_dir}/CookFixedTables.h ${_cook_gen_dir}/CookFixedTables.cpp
  COMMAND Python3::Interpreter ${_cook_tables_dir}/GenerateCodecTables.py
          ${_cook_gen_dir}/cook_fixed.json CookFixedTables ${_cook_gen_dir} CookFixedTables
  DEPENDS ${_cook_tables_dir}/GenerateCodecTables.py ${_cook_gen_dir}/cook_fixed.json
  COMMENT "Generating the fixed-point cook tables")
target_sources(brisval_audio_codecs PRIVATE ${_cook_gen_dir}/CookTables.cpp
                                            ${_cook_gen_dir}/CookFixedTables.cpp)
