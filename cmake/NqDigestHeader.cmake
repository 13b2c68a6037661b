# cmake -DINPUT=file -DOUTPUT=header -P NqDigestHeader.cmake: writes a header holding the
# SHA-256 of INPUT (constexpr kPayloadSha256, lower-case hex), for the installer to check its
# payload against before it writes anything.
file(SHA256 "${INPUT}" digest)
file(WRITE "${OUTPUT}.new" "// Generated at build time from the payload archive.
#pragma once
inline constexpr char kPayloadSha256[] = \"${digest}\";
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
