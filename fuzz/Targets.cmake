# The fuzz targets: one vestra_fuzz call per parser. Included by fuzz/CMakeLists.txt (libFuzzer
# executables, VESTRA_FUZZ builds) and by tests/fuzz/CMakeLists.txt (replays of the seeds and the
# regression inputs in every build), each with its own vestra_fuzz.
#
#   vestra_fuzz(NAME SOURCES... DEPS targets... [DICT file] [DEFINES defs...] [SEEDS name])
#     SEEDS: the seed directory of another target; DICT: a dictionary in fuzz/dict/.
vestra_fuzz(versions SOURCES VersionsFuzz.cpp DEPS vestra_update)
vestra_fuzz(vdisk SOURCES VDiskFuzz.cpp DEPS vestra_update)
vestra_fuzz(signature SOURCES SignatureFuzz.cpp DEPS vestra_update OpenSSL::Crypto)
vestra_fuzz(bundle SOURCES BundleFuzz.cpp DEPS vestra_assets vestra_updater DICT json.dict)
vestra_fuzz(bundle_fixed SOURCES BundleFuzz.cpp DEPS vestra_assets vestra_updater DICT json.dict
            DEFINES VESTRA_FUZZ_FIX_CHECKSUMS SEEDS bundle_fixed)
vestra_fuzz(scene SOURCES SceneDocumentFuzz.cpp DEPS vestra_assets vestra_updater DICT scene.dict)
vestra_fuzz(manifest SOURCES ManifestFuzz.cpp DEPS vestra_resources DICT manifest.dict)
vestra_fuzz(socketio SOURCES SocketIOFuzz.cpp DEPS vestra_net DICT socketio.dict)
vestra_fuzz(json SOURCES JsonFuzz.cpp DEPS vestra_json DICT json.dict)
vestra_fuzz(vstream SOURCES VStreamFuzz.cpp DEPS vestra_launcher)
vestra_fuzz(crypto SOURCES CryptoHelperFuzz.cpp DEPS vestra_launcher)

vestra_fuzz(localization SOURCES LocalizationFuzz.cpp DEPS vestra_localization DICT localization.dict)
vestra_fuzz(scene_binding SOURCES SceneBindingFuzz.cpp DEPS vestra_binding vestra_assets vestra_updater
            DICT scene_binding.dict)
vestra_fuzz(patch_list SOURCES PatchListFuzz.cpp DEPS vestra_update OpenSSL::Crypto)
vestra_fuzz(patch_apply SOURCES PatchApplyFuzz.cpp DEPS vestra_update)
