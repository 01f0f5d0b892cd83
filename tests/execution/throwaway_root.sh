#!/bin/sh
# Runs a command the way the sandbox image runs its entry point: a fresh root holding this
# machine's /usr read-only (and its Python packages as /opt/pytest), empty tmpfs /workspace and
# /tmp, no network, user 10001, and only the image's environment. KAVRO_ROOT_WORKSPACE, when set,
# names a folder of this machine to stand as /workspace instead (to run the tool server alone).
exec bwrap --unshare-all --die-with-parent --new-session --uid 10001 --gid 10001 \
  --ro-bind /usr /usr --symlink usr/bin /bin --symlink usr/lib /lib --symlink usr/lib64 /lib64 \
  --ro-bind-try /etc/alternatives /etc/alternatives \
  --ro-bind-try /usr/lib/python3/dist-packages /opt/pytest \
  --proc /proc --dev /dev --tmpfs /workspace --tmpfs /tmp \
  ${KAVRO_ROOT_WORKSPACE:+--bind "$KAVRO_ROOT_WORKSPACE" /workspace} --chdir /workspace \
  --clearenv --setenv HOME /tmp --setenv PATH /usr/local/bin:/usr/bin:/bin --setenv PYTHONDONTWRITEBYTECODE 1 \
  "$@"
