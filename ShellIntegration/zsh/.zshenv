# Korvel shell integration: this folder is ZDOTDIR only while zsh starts. Each startup file runs
# the user's own file with the user's own ZDOTDIR, then points ZDOTDIR back here for the next one.
if [[ -o interactive ]]; then
  typeset -g _korvel_dir=$ZDOTDIR
  # The per-shell secret that marks our own reports; no program started from here inherits it.
  typeset -g _korvel_nonce=${KORVEL_NONCE-}
  unset KORVEL_NONCE
  # The environment as the shell got it, to tell variables set later in this shell.
  typeset -gA _korvel_start_env
  () {
    local name
    for name in ${(k)parameters}; do
      [[ ${parameters[$name]} == *-export* ]] && _korvel_start_env[$name]=${(P)name}
    done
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
