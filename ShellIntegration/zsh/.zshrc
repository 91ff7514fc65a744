# Korvel shell integration: run the user's .zshrc with their ZDOTDIR, then add Korvel's hooks.
# After this file ZDOTDIR is the user's again, so zsh reads their .zlogin and .zlogout itself.
if (( ! $+functions[_korvel_restore_user_zdotdir] )); then
  _korvel_restore_user_zdotdir() {
    if [[ -n $_korvel_user_zdotdir_set ]]; then ZDOTDIR=$_korvel_user_zdotdir; else unset ZDOTDIR; fi
  }
fi
_korvel_restore_user_zdotdir
if [[ -f ${ZDOTDIR:-$HOME}/.zshrc ]]; then
  source ${ZDOTDIR:-$HOME}/.zshrc
fi
source ${_korvel_dir}/korvel-integration.zsh
unset _korvel_user_zdotdir _korvel_user_zdotdir_set
unfunction _korvel_restore_user_zdotdir 2>/dev/null
