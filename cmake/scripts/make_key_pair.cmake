# Makes an Ed25519 key pair with OpenSSL: FOLDER/NAME.key holds the 32-byte
# seed and FOLDER/NAME.pub the public key, each as 64 hexadecimal digits, the
# forms the account server's admin command and the program read.
file (MAKE_DIRECTORY "${FOLDER}")
set (der "${FOLDER}/${NAME}.der")
execute_process (COMMAND openssl genpkey -algorithm ed25519 -outform DER -out "${der}" RESULT_VARIABLE failed)
if (failed)
    message (FATAL_ERROR "openssl genpkey failed")
endif()
execute_process (COMMAND openssl pkey -inform DER -in "${der}" -pubout -outform DER -out "${der}.pub" RESULT_VARIABLE failed)
if (failed)
    message (FATAL_ERROR "openssl pkey failed")
endif()
# The DER forms end with the raw seed (48 bytes in all) and the raw public key (44).
file (READ "${der}" secret HEX)
file (READ "${der}.pub" public HEX)
string (SUBSTRING "${secret}" 32 64 seed)
string (SUBSTRING "${public}" 24 64 key)
file (REMOVE "${der}" "${der}.pub")
file (WRITE "${FOLDER}/${NAME}.key" "${seed}\n")
file (CHMOD "${FOLDER}/${NAME}.key" PERMISSIONS OWNER_READ OWNER_WRITE)
file (WRITE "${FOLDER}/${NAME}.pub" "${key}\n")
