#!/usr/bin/env python3
"""An independent AES-256-GCM box for checking locked notes: nonce(12) | ciphertext | tag(16), Base64.

  aesgcm.py seal KEYHEX PLAINHEX   -> prints the Base64 box
  aesgcm.py open KEYHEX BASE64BOX  -> prints the plain text as hex, or exits 1
"""
import base64
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def main():
    mode, key_hex, arg = sys.argv[1:4]
    aead = AESGCM(bytes.fromhex(key_hex))
    if mode == "seal":
        nonce = os.urandom(12)
        box = nonce + aead.encrypt(nonce, bytes.fromhex(arg), None)
        print(base64.b64encode(box).decode("ascii"))
        return 0
    box = base64.b64decode(arg, validate=True)
    try:
        plain = aead.decrypt(box[:12], box[12:], None)
    except InvalidTag:
        return 1
    print(plain.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
