#!/usr/bin/env bash
# A throwaway code-signing certificate for the test builds: DIR/cert.pem and DIR/key.pem
# (self-signed, no password). Made once; an existing pair is kept.
# Usage: scripts/make-test-cert.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
[ -s "$dir/cert.pem" ] && [ -s "$dir/key.pem" ] && exit 0
openssl req -x509 -newkey rsa:2048 -sha256 -days 3650 -nodes \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" \
  -subj "/CN=Nequatra test signing (not trusted)/O=Nequatra team" \
  -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
