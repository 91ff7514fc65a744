# Korvel shell integration: this folder is ZDOTDIR only while zsh starts. Each startup file runs
# the user's own file with the user's own ZDOTDIR, then points ZDOTDIR back here for the next one.
# The per-shell secret that marks our own reports comes through an inherited pipe (the environment
# stays readable in /proc): read it and close the descriptor, so no program started from here
# inherits either.
if [[ ${KORVEL_NONCE_FD-} == <3-9> ]]; then
  typeset -g _korvel_nonce=
  IFS= read -r -u $KORVEL_NONCE_FD _korvel_nonce
  eval "exec ${KORVEL_NONCE_FD}<&-"
fi
unset KORVEL_NONCE_FD
if [[ -o interactive ]]; then
  typeset -g _korvel_dir=$ZDOTDIR
  # The environment as the shell got it, to tell variables set later in this shell.
  typeset -gA _korvel_start_env
  () {
    local name
    for name in ${(k)parameters}; do
      [[ ${parameters[$name]} == *-export* ]] && _korvel_start_env[$name]=${(P)name}
    done
    # ZDOTDIR came pointing here; the shell's own is the one given back below.
    if [[ -n ${KORVEL_ZDOTDIR-} ]]; then
      _korvel_start_env[ZDOTDIR]=$KORVEL_ZDOTDIR
    else
      unset '_korvel_start_env[ZDOTDIR]'
    fi
  }
fi
if [[ -n ${KORVEL_ZDOTDIR-} ]]; then
  ZDOTDIR=$KORVEL_ZDOTDIR
else
  unset ZDOTDIR
fi
if [[ -f ${ZDOTDIR:-$HOME}/.zshenv && ${ZDOTDIR:-$HOME} != ${_korvel_dir-} ]]; then
  source ${ZDOTDIR:-$HOME}/.zshenv
fi
# The user's .zshenv may move ZDOTDIR; that is where their other files live.
typeset -g _korvel_user_zdotdir=${ZDOTDIR-}
typeset -g _korvel_user_zdotdir_set=${ZDOTDIR+1}
if [[ -o interactive && -n ${_korvel_dir-} ]]; then
  ZDOTDIR=$_korvel_dir
fi
