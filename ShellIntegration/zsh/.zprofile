# Korvel shell integration: run the user's .zprofile with their ZDOTDIR.
_korvel_restore_user_zdotdir() {
  if [[ -n $_korvel_user_zdotdir_set ]]; then ZDOTDIR=$_korvel_user_zdotdir; else unset ZDOTDIR; fi
}
_korvel_restore_user_zdotdir
if [[ -f ${ZDOTDIR:-$HOME}/.zprofile ]]; then
  source ${ZDOTDIR:-$HOME}/.zprofile
fi
_korvel_user_zdotdir=${ZDOTDIR-}
_korvel_user_zdotdir_set=${ZDOTDIR+1}
ZDOTDIR=$_korvel_dir
