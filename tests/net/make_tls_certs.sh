#!/bin/sh
# Makes the certificates of the TLS tests in the folder given, with a throwaway CA:
#   ca.pem                      the CA (trusted by the tests through CAFile only)
#   server.pem / server.key     for localhost and 127.0.0.1, signed by the CA
#   wrong.pem / wrong.key       for wrong.example, signed by the CA
#   expired.pem / expired.key   for localhost, signed by the CA, valid only in January 2020
#   self.pem / self.key         for localhost, self-signed
# and NAME.fp with the SHA-256 fingerprint of each as openssl prints it ("AB:CD:...").
set -eu
cd "$1"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"; }
request() {  # name, subject, subjectAltName
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=$2" -addext "subjectAltName=$3" -out "$1.csr"
}

key ca
openssl req -x509 -new -key ca.key -subj "/CN=Only send mail test CA" -days 2 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem

# `openssl ca` is the one command of this OpenSSL that takes a start date in the past.
cat > ca.cnf <<'EOF'
[ ca ]
default_ca = test_ca
[ test_ca ]
database = index.txt
unique_subject = no
new_certs_dir = .
serial = serial
default_md = sha256
policy = any_name
copy_extensions = copy
x509_extensions = server_ext
[ any_name ]
commonName = supplied
[ server_ext ]
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
EOF
: > index.txt
echo 1000 > serial
sign() {  # name, then the validity options
  name=$1
  shift
  openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in "$name.csr" \
    -out "$name.pem" "$@" 2>/dev/null
}

request server localhost "DNS:localhost,IP:127.0.0.1"
sign server -days 2
request wrong wrong.example "DNS:wrong.example"
sign wrong -days 2
request expired localhost "DNS:localhost,IP:127.0.0.1"
sign expired -startdate 20200101000000Z -enddate 20200131000000Z

key self
openssl req -x509 -new -key self.key -subj "/CN=localhost" -days 2 \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -out self.pem

for name in server wrong expired self; do
  openssl x509 -noout -fingerprint -sha256 -in "$name.pem" | cut -d= -f2 > "$name.fp"
done
