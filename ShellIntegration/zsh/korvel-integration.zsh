# Korvel shell integration hooks. Loaded once per interactive shell, after the user's .zshrc.
# Marks and reports carry the per-shell secret so that program output cannot forge them.

[[ -o interactive ]] || return 0
(( $+_korvel_loaded )) && return 0
typeset -g _korvel_loaded=1

typeset -g _korvel_flag=${KORVEL_ENVIRONMENT_FLAG-}
typeset -g _korvel_glyph=${KORVEL_PROMPT_GLYPH-}
unset KORVEL_ENVIRONMENT_FLAG KORVEL_PROMPT_GLYPH KORVEL_VARIABLE_NAMES KORVEL_ZDOTDIR
typeset -g _korvel_command_ran=0
typeset -g _korvel_first_prompt=1

# Percent-encodes $1 byte by byte into REPLY; only unreserved URL characters stay as they are.
# zsh copies the whole string at each replacement, so a long string is split into its bytes and
# each byte replaced on its own: the time grows with the length, not with its square.
_korvel_encode() {
  emulate -L zsh -o extendedglob
  local LC_ALL=C
  if [[ $1 != *[^A-Za-z0-9._~/-]* ]]; then
    REPLY=$1
  elif (( ${#1} <= 1024 )); then
    REPLY=${1//(#m)[^A-Za-z0-9._~\/-]/%${(l:2::0:)$(( [##16] #MATCH ))}}
  else
    local -a bytes
    bytes=(${(s::)1})
    bytes=(${bytes/(#m)[^A-Za-z0-9._~\/-]/%${(l:2::0:)$(( [##16] #MATCH ))}})
    REPLY=${(j::)bytes}
  fi
}

_korvel_osc() {
  # Written to the terminal directly so redirections of the user's command don't swallow it.
  printf '\e]%s\a' "$1" >/dev/tty 2>/dev/null || printf '\e]%s\a' "$1"
}

_korvel_notify() {
  _korvel_osc "777;notify;$1;$_korvel_nonce;$2"
}

_korvel_report_history_file() {
  _korvel_encode "${HISTFILE-}"
  _korvel_notify korvel-history-file "$REPLY"
}

# One full report: clear, then every exported variable; "t" marks values changed in this shell.
# It goes out in notes of 1024 bytes as it is built, so the text held back stays short.
_korvel_report_environment() {
  emulate -L zsh
  local name value report='!' kind
  local -i size=1024
  for name in ${(ko)parameters}; do
    [[ ${parameters[$name]} == *-export* ]] || continue
    [[ $name == _ || $name == *,* ]] && continue
    value=${(P)name}
    if (( ${+_korvel_start_env[$name]} )) && [[ ${_korvel_start_env[$name]} == "$value" ]]; then
      kind=s
    else
      kind=t
    fi
    _korvel_encode "$value"
    report+=",$kind$name=$REPLY"
    (( ${#report} > size )) && _korvel_send_report_notes
  done
  _korvel_notify korvel-environment-end "$report"
}

# Sends the full notes at the head of the caller's $report and keeps the rest there. Each slice
# of a string copies all of it, so a long one is cut from the list of its characters instead.
_korvel_send_report_notes() {
  emulate -L zsh
  if (( ${#report} > 4 * size )); then
    local -a chars
    chars=(${(s::)report})
    local -i i n=${#chars}
    for (( i = 1; n - i + 1 > size; i += size )); do
      _korvel_notify korvel-environment "${(j::)chars[i,i+size-1]}"
    done
    report=${(j::)chars[i,-1]}
  fi
  while (( ${#report} > size )); do
    _korvel_notify korvel-environment "${report[1,size]}"
    report=${report[size+1,-1]}
  done
}

_korvel_precmd_status() { typeset -gi _korvel_exit_code=$?; }

_korvel_precmd() {
  if (( _korvel_command_ran )); then
    _korvel_osc "133;D;$_korvel_exit_code;k=$_korvel_nonce"
    _korvel_command_ran=0
  fi
  # The working directory as a file URL on this host.
  _korvel_encode "$PWD"
  _korvel_osc "7;file://${HOST}${REPLY}"
  _korvel_osc "133;A;k=$_korvel_nonce"
  if (( _korvel_first_prompt )); then
    _korvel_first_prompt=0
    _korvel_report_history_file
  fi
  if [[ -n $_korvel_flag && -e $_korvel_flag ]]; then
    _korvel_report_environment
  fi
  _korvel_install_input_mark
}

_korvel_preexec() {
  _korvel_command_ran=1
  _korvel_order_hooks
  _korvel_encode "$1"
  _korvel_osc "133;C;k=$_korvel_nonce;cmdline_url=$REPLY"
}

# The input-start mark ends the prompt. Prompt themes rebuild PS1 in their own precmd hooks, so it
# is added again before every prompt, after theirs.
_korvel_install_input_mark() {
  local mark="%{"$'\e'"]133;B;k=${_korvel_nonce}"$'\a'"%}"
  [[ $PS1 == *"$mark" ]] || PS1="${PS1//$mark/}$mark"
}

# With zsh's default prompt, Korvel draws the prompt line itself in the empty row above the
# input line, which then starts with the glyph. A user's own prompt is left as it is.
if [[ $PS1 == '%m%# ' ]]; then
  PS1=$'\n'"${${_korvel_glyph:-❯}//\%/%%} "
fi

# ESC [ 99 ; 99 ~ clears the command line for a command Korvel runs; ESC [ 99 ; 98 ~ asks for an
# environment report. Each is bound a second time after an Escape: a lone Escape the user typed
# leaves zsh waiting for the rest of a key, and would make the request's own bytes land on the
# command line. What the user had typed is pushed, as ESC-q does, and comes back at the next prompt.
_korvel_clear_line() {
  if [[ -n $PREBUFFER$BUFFER ]]; then
    zle push-input
  fi
}
_korvel_request_report() { _korvel_report_environment; }
zle -N _korvel_clear_line
zle -N _korvel_request_report
() {
  local keymap
  for keymap in emacs viins vicmd; do
    bindkey -M $keymap $'\e[99;99~' _korvel_clear_line $'\e\e[99;99~' _korvel_clear_line
    bindkey -M $keymap $'\e[99;98~' _korvel_request_report $'\e\e[99;98~' _korvel_request_report
  done
}

# The exit status is taken before any other hook runs; the marks go out after prompt themes
# have built their prompt. Themes that add their hooks lazily are put back in order between
# prompts.
_korvel_order_hooks() {
  emulate -L zsh
  precmd_functions=(_korvel_precmd_status ${${precmd_functions:#_korvel_precmd}:#_korvel_precmd_status}
    _korvel_precmd)
}

autoload -Uz add-zsh-hook
add-zsh-hook precmd _korvel_precmd
add-zsh-hook preexec _korvel_preexec
_korvel_order_hooks
