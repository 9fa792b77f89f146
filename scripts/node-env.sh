# Sourced by the set-up, build and test scripts: puts the Node.js that
# scripts/install-deps.sh installed into .tools/node (on a machine whose own
# Node.js is missing or too old) first on PATH.
quorvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -x "$quorvel_root/.tools/node/bin/node" ]; then
  case ":$PATH:" in
    *":$quorvel_root/.tools/node/bin:"*) ;;
    *) export PATH="$quorvel_root/.tools/node/bin:$PATH" ;;
  esac
fi
unset quorvel_root
