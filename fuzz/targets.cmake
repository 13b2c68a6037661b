# The fuzz targets: fuzz/targets/<name>.cpp, each linked with the library it reads with.
# NQ_FUZZ_FIXTURES lists the targets whose input is a whole archive, so that the replay also
# runs them over the shared fixture archives.
set(NQ_FUZZ_TARGETS
  packer sfp1_reader identify locate_directory read_extra masks
  inflate inflate_parallel deflate64 explode unshrink unreduce stored_cipher bzip2 zstd lzma xz ppmd aes_entry unzip
  compress_z arc zoo_lzd lha arj dcl lzx quantum archive_memory
  arj_reader arc_reader zoo_reader uue_reader cab_reader lha_reader msgz_reader tar_reader stream_reader)
set(NQ_FUZZ_LIB_packer nq_storage)
set(NQ_FUZZ_LIB_sfp1_reader nq_storage)
set(NQ_FUZZ_LIB_identify nq_archive)
set(NQ_FUZZ_LIB_locate_directory nq_archive)
set(NQ_FUZZ_LIB_read_extra nq_archive)
set(NQ_FUZZ_LIB_masks nq_engine)
set(NQ_FUZZ_LIB_unzip nq_engine)
set(NQ_FUZZ_LIB_archive_memory nq_api)
foreach(reader arj_reader arc_reader zoo_reader uue_reader cab_reader lha_reader msgz_reader tar_reader stream_reader)
  set(NQ_FUZZ_LIB_${reader} nq_archive)
endforeach()
foreach(decoder inflate inflate_parallel deflate64 explode unshrink unreduce stored_cipher bzip2 zstd lzma xz ppmd aes_entry
                compress_z arc zoo_lzd lha arj dcl lzx quantum)
  set(NQ_FUZZ_LIB_${decoder} nq_codecs)
endforeach()
set(NQ_FUZZ_FIXTURES identify locate_directory unzip archive_memory
  arj_reader arc_reader zoo_reader uue_reader cab_reader lha_reader msgz_reader tar_reader stream_reader)
