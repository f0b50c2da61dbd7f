#include "terminal/shell_scripts.hpp"

namespace ombrel::terminal::scripts {

const std::string_view kPosixIntegration = R"OMBREL(
__ombrel_encode() {
  # Percent-encodes $1 byte by byte into __ombrel_encoded.
  local LC_ALL=C
  [ -n "${ZSH_VERSION-}" ] && setopt localoptions nomultibyte
  local __ombrel_s="$1" __ombrel_i __ombrel_c __ombrel_h
  __ombrel_encoded=
  case $__ombrel_s in
    *[!A-Za-z0-9/._~-]*) ;;
    *) __ombrel_encoded=$__ombrel_s; return 0 ;;
  esac
  for (( __ombrel_i = 0; __ombrel_i < ${#__ombrel_s}; __ombrel_i++ )); do
    __ombrel_c=${__ombrel_s:$__ombrel_i:1}
    case $__ombrel_c in
      [A-Za-z0-9/._~-]) __ombrel_encoded+=$__ombrel_c ;;
      *) printf -v __ombrel_h '%%%02X' "'$__ombrel_c"; __ombrel_encoded+=$__ombrel_h ;;
    esac
  done
}

__ombrel_env_name_ok() {
  case $1 in
    ''|[!A-Za-z_]*|*[!A-Za-z0-9_]*) return 1 ;;
    @NAME_CASE@) return 1 ;;
  esac
  [ ${#1} -le 64 ]
}

__ombrel_env_value_ok() {
  # Refuses scheme://user[:password]@host...: a login in a URL (is_restorable_env_value).
  local __ombrel_scheme=${1%%://*} __ombrel_authority
  [ "$__ombrel_scheme" != "$1" ] || return 0
  case $__ombrel_scheme in
    ''|[!A-Za-z]*|*[!A-Za-z0-9+.-]*) return 0 ;;
  esac
  __ombrel_authority=${1#*://}
  __ombrel_authority=${__ombrel_authority%%[/?#]*}
  case $__ombrel_authority in
    *@*) return 1 ;;
  esac
  return 0
}

__ombrel_in_names() {
  local __ombrel_n
  for __ombrel_n in "${__ombrel_environment_names[@]}"; do
    [ "$__ombrel_n" = "$1" ] && return 0
  done
  return 1
}

__ombrel_environment() {
  [ ${#__ombrel_environment_names[@]} -gt 0 ] || [ "${__ombrel_environment_mode-}" = blacklist ] || return 0
  local __ombrel_user_lc_all="${LC_ALL-}"
  local LC_ALL=C
  local __ombrel_name __ombrel_value __ombrel_line __ombrel_total=0
  local -a __ombrel_candidates
  __ombrel_candidates=()
  if [ "${__ombrel_environment_mode-}" = blacklist ]; then
    while IFS= read -r __ombrel_line; do
      __ombrel_name=${__ombrel_line%%=*}
      [ "$__ombrel_name" = "$__ombrel_line" ] && continue
      __ombrel_env_name_ok "$__ombrel_name" || continue
      __ombrel_in_names "$__ombrel_name" && continue
      __ombrel_candidates+=("$__ombrel_name")
    done < <(command env)
  else
    __ombrel_candidates=("${__ombrel_environment_names[@]}")
  fi
  printf '\033]633;OmbrelEnv;%s;begin\007' "${__ombrel_env_token-}"
  for __ombrel_name in "${__ombrel_candidates[@]}"; do
    if [ "$__ombrel_name" = LC_ALL ]; then
      __ombrel_value=$__ombrel_user_lc_all
    else
      eval "__ombrel_value=\${$__ombrel_name-}"
    fi
    [ ${#__ombrel_value} -gt 8192 ] && continue
    __ombrel_env_value_ok "$__ombrel_value" || continue
    __ombrel_total=$(( __ombrel_total + ${#__ombrel_value} ))
    [ $__ombrel_total -gt 32768 ] && break
    __ombrel_encode "$__ombrel_value"
    printf '\033]633;OmbrelEnv;%s;%s;%s\007' "${__ombrel_env_token-}" "$__ombrel_name" "$__ombrel_encoded"
  done
  printf '\033]633;OmbrelEnv;%s;end\007' "${__ombrel_env_token-}"
}

__ombrel_prompt_count=0
__ombrel_ft_installed=

__ombrel_ft_token() { __ombrel_token="$$:$__ombrel_prompt_count"; }

__ombrel_ft_snapshot() {
  local __ombrel_token __ombrel_left __ombrel_right __ombrel_left_encoded
  __ombrel_ft_token
  if [ -n "${ZSH_VERSION-}" ]; then
    __ombrel_left=$LBUFFER
    __ombrel_right=$RBUFFER
  else
    __ombrel_left=${READLINE_LINE:0:$READLINE_POINT}
    __ombrel_right=${READLINE_LINE:$READLINE_POINT}
  fi
  if [ $(( ${#__ombrel_left} + ${#__ombrel_right} )) -gt 32768 ]; then
    printf '\033]633;OmbrelFreeType;blocked;%s\007' "$__ombrel_token"
    return 0
  fi
  __ombrel_encode "$__ombrel_left"
  __ombrel_left_encoded=$__ombrel_encoded
  __ombrel_encode "$__ombrel_right"
  printf '\033]633;OmbrelFreeType;snapshot;%s;%s;%s\007' "$__ombrel_token" "$__ombrel_left_encoded" "$__ombrel_encoded"
}

__ombrel_ft_ready() {
  [ -n "$__ombrel_ft_installed" ] || return 1
  if [ -n "${ZSH_VERSION-}" ]; then
    [[ $(bindkey -M emacs '^^^]Q') == *__ombrel_ft_snapshot* ]] || return 1
    [[ $(bindkey -lL main) == *' emacs main'* ]]
  else
    [[ -o emacs ]] || return 1
    [[ $(bind -m emacs-standard -X 2>/dev/null) == *__ombrel_ft_snapshot* ]]
  fi
}

__ombrel_ft_state() {
  local __ombrel_token
  __ombrel_prompt_count=$(( __ombrel_prompt_count + 1 ))
  __ombrel_ft_token
  if __ombrel_ft_ready; then
    if [ -n "${ZSH_VERSION-}" ]; then
      printf '\033]633;OmbrelFreeType;ready;%s\007' "$__ombrel_token"
    else
      printf '\033]633;OmbrelFreeType;ready;%s;bash\007' "$__ombrel_token"
    fi
  else
    printf '\033]633;OmbrelFreeType;blocked;%s\007' "$__ombrel_token"
  fi
}

__ombrel_ft_install() {
  local __ombrel_seq __ombrel_bound
  if [ -n "${ZSH_VERSION-}" ]; then
    for __ombrel_seq in '^^' '^^^]' '^^^]Q' '^^^]L' '^^^]R' '^^^]D'; do
      [[ $(bindkey -M emacs "$__ombrel_seq") == *undefined-key ]] || return 0
    done
    zle -N __ombrel_ft_snapshot
    bindkey -M emacs '^^^]Q' __ombrel_ft_snapshot
    bindkey -M emacs '^^^]L' backward-char
    bindkey -M emacs '^^^]R' forward-char
    bindkey -M emacs '^^^]D' delete-char
  else
    (( BASH_VERSINFO[0] > 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] >= 4) )) || return 0
    __ombrel_bound=$(bind -m emacs-standard -p 2>/dev/null; bind -m emacs-standard -s 2>/dev/null; bind -m emacs-standard -X 2>/dev/null)
    case $__ombrel_bound in *'"\C-^'*) return 0 ;; esac
    bind -m emacs-standard -x '"\C-^\C-]Q": __ombrel_ft_snapshot'
    bind -m emacs-standard '"\C-^\C-]L": backward-char'
    bind -m emacs-standard '"\C-^\C-]R": forward-char'
    bind -m emacs-standard '"\C-^\C-]D": delete-char'
  fi
  __ombrel_ft_installed=1
}

__ombrel_osc7() {
  local __ombrel_host="${HOSTNAME:-${HOST:-localhost}}" __ombrel_where="$PWD"
  __ombrel_host=${__ombrel_host//[!A-Za-z0-9._-]/}
  if [ "${__ombrel_windows_paths-}" = 1 ]; then
    __ombrel_where=$(cygpath -am "$__ombrel_where" 2>/dev/null || printf '%s' "$__ombrel_where")
  fi
  __ombrel_encode "$__ombrel_where"
  printf '\033]7;file://%s%s\033\\' "$__ombrel_host" "$__ombrel_encoded"
}

__ombrel_wrap_prompt() {
  local __ombrel_mark="${__ombrel_osc:-133}"
  [ "$PS1" = "${__ombrel_ps1_wrapped-}" ] && return 0
  if [ -n "${ZSH_VERSION-}" ]; then
    __ombrel_ps1_wrapped="%{"$'\e'"]${__ombrel_mark};A"$'\a'"%}${PS1}%{"$'\e'"]${__ombrel_mark};B"$'\a'"%}"
  else
    __ombrel_ps1_wrapped="\["$'\e'"]${__ombrel_mark};A"$'\a'"\]${PS1}\["$'\e'"]${__ombrel_mark};B"$'\a'"\]"
  fi
  PS1=$__ombrel_ps1_wrapped
}

__ombrel_return() { return "$1"; }

if [ -n "${ZSH_VERSION-}" ]; then
  __ombrel_zsh_preexec() {
    __ombrel_osc7
    printf '\033]%s;C\007' "${__ombrel_osc:-133}"
  }
  __ombrel_zsh_precmd() {
    local __ombrel_status=$?
    printf '\033]%s;D;%s\007' "${__ombrel_osc:-133}" "$__ombrel_status"
    __ombrel_osc7
    __ombrel_environment
    __ombrel_wrap_prompt
    __ombrel_ft_state
    return $__ombrel_status
  }
  (( ${preexec_functions[(Ie)__ombrel_zsh_preexec]} )) || preexec_functions+=(__ombrel_zsh_preexec)
  (( ${precmd_functions[(Ie)__ombrel_zsh_precmd]} )) || precmd_functions+=(__ombrel_zsh_precmd)
  __ombrel_ft_install
else
  __ombrel_bash_new=
  (( BASH_VERSINFO[0] > 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] >= 4) )) && __ombrel_bash_new=1
  __ombrel_at_prompt=
  __ombrel_bash_precmd() {
    local __ombrel_status=$1 __ombrel_command __ombrel_c_mark
    printf '\033]%s;D;%s\007' "${__ombrel_osc:-133}" "$__ombrel_status"
    for __ombrel_command in "${__ombrel_prev_prompt_command[@]}"; do
      [ -n "$__ombrel_command" ] || continue
      __ombrel_return "$__ombrel_status"
      eval "$__ombrel_command"
    done
    __ombrel_osc7
    __ombrel_environment
    __ombrel_wrap_prompt
    __ombrel_ft_state
    if [ -n "$__ombrel_bash_new" ]; then
      __ombrel_c_mark=$'\e]'"${__ombrel_osc:-133}"$';C\a'
      case ${PS0-} in
        *"$__ombrel_c_mark"*) ;;
        *) PS0="${PS0-}$__ombrel_c_mark" ;;
      esac
    fi
    __ombrel_at_prompt=1
  }
  __ombrel_prompt_dispatch() {
    local __ombrel_status=$?
    __ombrel_bash_precmd "$__ombrel_status"
    return $__ombrel_status
  }
  __ombrel_debug_trap() {
    [ -n "$__ombrel_at_prompt" ] || return 0
    [ "${BASH_SUBSHELL:-0}" -eq 0 ] || return 0
    case $BASH_COMMAND in __ombrel_*) return 0 ;; esac
    __ombrel_at_prompt=
    __ombrel_osc7
    printf '\033]%s;C\007' "${__ombrel_osc:-133}"
  }
  if [ -n "$__ombrel_bash_new" ] || [ -z "$(trap -p DEBUG)" ]; then
    if (( BASH_VERSINFO[0] > 5 || (BASH_VERSINFO[0] == 5 && BASH_VERSINFO[1] >= 1) )); then
      __ombrel_prev_prompt_command=("${PROMPT_COMMAND[@]}")
    else
      __ombrel_prev_prompt_command=("${PROMPT_COMMAND-}")
    fi
    unset PROMPT_COMMAND
    PROMPT_COMMAND=__ombrel_prompt_dispatch
    [ -n "$__ombrel_bash_new" ] || trap '__ombrel_debug_trap' DEBUG
  else
    PROMPT_COMMAND="${PROMPT_COMMAND:+$PROMPT_COMMAND; }__ombrel_osc7"
  fi
  __ombrel_ft_install
fi
)OMBREL";

const std::string_view kBashrc = R"OMBREL(__ombrel_dir=$OMBREL_SHELL_DIR
__ombrel_login=$OMBREL_SHELL_LOGIN
__ombrel_env_token=${OMBREL_SHELL_TOKEN-}
unset OMBREL_SHELL_DIR OMBREL_SHELL_LOGIN OMBREL_SHELL_TOKEN
if [ -n "$__ombrel_login" ]; then
  [ -r /etc/profile ] && . /etc/profile
  if [ -r ~/.bash_profile ]; then
    . ~/.bash_profile
  elif [ -r ~/.bash_login ]; then
    . ~/.bash_login
  elif [ -r ~/.profile ]; then
    . ~/.profile
  fi
else
  [ -r ~/.bashrc ] && . ~/.bashrc
fi
[ -r "$__ombrel_dir/osc7.sh" ] && . "$__ombrel_dir/osc7.sh"
rm -rf -- "$__ombrel_dir"
unset __ombrel_dir __ombrel_login
)OMBREL";

const std::string_view kZshenvHead = R"OMBREL(__ombrel_dir=$OMBREL_SHELL_DIR
__ombrel_zdotdir_set=$OMBREL_ZDOTDIR_SET
__ombrel_zdotdir=$OMBREL_ZDOTDIR
__ombrel_env_token=${OMBREL_SHELL_TOKEN-}
unset OMBREL_SHELL_DIR OMBREL_SHELL_LOGIN OMBREL_ZDOTDIR_SET OMBREL_ZDOTDIR OMBREL_SHELL_TOKEN
)OMBREL";

const std::string_view kZshUserFile = R"OMBREL(if [ -n "$__ombrel_zdotdir_set" ]; then
  ZDOTDIR=$__ombrel_zdotdir
else
  unset ZDOTDIR
fi
[[ ${HISTFILE-} == "$__ombrel_dir/.zsh_history" ]] && HISTFILE=${ZDOTDIR:-$HOME}/.zsh_history
[[ -r ${ZDOTDIR-$HOME}/@FILE@ ]] && source ${ZDOTDIR-$HOME}/@FILE@
)OMBREL";

const std::string_view kZshPointBack = R"OMBREL(__ombrel_zdotdir_set=${ZDOTDIR+x}
__ombrel_zdotdir=${ZDOTDIR-}
ZDOTDIR=$__ombrel_dir
)OMBREL";

const std::string_view kZshFinish =
    R"OMBREL([ -r "$__ombrel_dir/osc7.sh" ] && source "$__ombrel_dir/osc7.sh"
rm -rf -- "$__ombrel_dir"
unset __ombrel_dir __ombrel_zdotdir_set __ombrel_zdotdir
)OMBREL";

const std::string_view kFishIntegration = R"OMBREL(
function __ombrel_env_name_ok
    string match -qr '^[A-Za-z_][A-Za-z0-9_]{0,63}$' -- $argv[1]; or return 1
    set -l __ombrel_upper (string upper -- $argv[1])
    string match -qr '@FISH_FRAGMENTS@' -- $__ombrel_upper; and return 1
    string match -qr '@FISH_PREFIXES@' -- $__ombrel_upper; and return 1
    string match -qr '@FISH_EXACT@' -- $__ombrel_upper; and return 1
    return 0
end

function __ombrel_env_value_ok
    # Refuses scheme://user[:password]@host...: a login in a URL (is_restorable_env_value).
    not string match -qr '^[A-Za-z][A-Za-z0-9+.-]*://[^/?#]*@' -- $argv[1]
end

function __ombrel_environment
    if test (count $__ombrel_environment_names) -eq 0; and test "$__ombrel_environment_mode" != blacklist
        return 0
    end
    set -l __ombrel_candidates
    if test "$__ombrel_environment_mode" = blacklist
        for __ombrel_line in (command env)
            set -l __ombrel_name (string match -r '^[A-Za-z_][A-Za-z0-9_]{0,63}(?==)' -- $__ombrel_line); or continue
            contains -- $__ombrel_name $__ombrel_environment_names; and continue
            __ombrel_env_name_ok $__ombrel_name; or continue
            set -a __ombrel_candidates $__ombrel_name
        end
    else
        set __ombrel_candidates $__ombrel_environment_names
    end
    printf '\e]633;OmbrelEnv;%s;begin\a' "$__ombrel_env_token"
    set -l __ombrel_total 0
    for __ombrel_name in $__ombrel_candidates
        set -l __ombrel_value (string join : -- $$__ombrel_name)
        set -l __ombrel_length (string length -- "$__ombrel_value")
        test $__ombrel_length -gt 8192; and continue
        __ombrel_env_value_ok "$__ombrel_value"; or continue
        set __ombrel_total (math $__ombrel_total + $__ombrel_length)
        test $__ombrel_total -gt 32768; and break
        printf '\e]633;OmbrelEnv;%s;%s;%s\a' "$__ombrel_env_token" $__ombrel_name (string escape --style=url -- "$__ombrel_value")
    end
    printf '\e]633;OmbrelEnv;%s;end\a' "$__ombrel_env_token"
end

set -g __ombrel_prompt_count 0

function __ombrel_ft_snapshot
    set -l __ombrel_token "$fish_pid:$__ombrel_prompt_count"
    set -l __ombrel_all (commandline | string collect)
    set -l __ombrel_pos (commandline -C)
    set -l __ombrel_left (string sub -l $__ombrel_pos -- "$__ombrel_all")
    set -l __ombrel_right (string sub -s (math $__ombrel_pos + 1) -- "$__ombrel_all")
    set -l __ombrel_el (string escape --style=url -- "$__ombrel_left")
    set -l __ombrel_er (string escape --style=url -- "$__ombrel_right")
    if test (math (string length -- "$__ombrel_el") + (string length -- "$__ombrel_er")) -gt 98304
        printf '\e]633;OmbrelFreeType;blocked;%s\a' $__ombrel_token
        return 0
    end
    printf '\e]633;OmbrelFreeType;snapshot;%s;%s;%s\a' $__ombrel_token "$__ombrel_el" "$__ombrel_er"
end

function __ombrel_ft_try_install
    set -q __ombrel_ft_installed; and return 0
    for __ombrel_seq in \x1e \x1e\x1d \x1e\x1dQ \x1e\x1dL \x1e\x1dR \x1e\x1dD
        bind -M default $__ombrel_seq >/dev/null 2>&1; and return 0
    end
    bind -M default \x1e\x1dQ __ombrel_ft_snapshot
    bind -M default \x1e\x1dL backward-char
    bind -M default \x1e\x1dR forward-char
    bind -M default \x1e\x1dD delete-char
    set -g __ombrel_ft_installed 1
end

function __ombrel_ft_state
    set __ombrel_prompt_count (math $__ombrel_prompt_count + 1)
    set -l __ombrel_token "$fish_pid:$__ombrel_prompt_count"
    if set -q __ombrel_ft_installed; and test "$fish_key_bindings" = fish_default_key_bindings; and test "$fish_bind_mode" = default; and bind -M default \x1e\x1dQ 2>/dev/null | string match -q '*__ombrel_ft_snapshot*'
        printf '\e]633;OmbrelFreeType;ready;%s\a' $__ombrel_token
    else
        printf '\e]633;OmbrelFreeType;blocked;%s\a' $__ombrel_token
    end
end

function __ombrel_osc7
    set -l __ombrel_host (string replace -ra '[^A-Za-z0-9._-]' '' -- $hostname)
    printf '\e]7;file://%s%s\e\\\\' "$__ombrel_host" (string escape --style=url -- $PWD)
end

function __ombrel_mark
    if set -q __ombrel_osc; and test -n "$__ombrel_osc"
        echo $__ombrel_osc
    else
        echo 133
    end
end

function __ombrel_on_prompt --on-event fish_prompt
    __ombrel_environment
    __ombrel_ft_try_install
    __ombrel_ft_state
    __ombrel_osc7
end

function __ombrel_on_preexec --on-event fish_preexec
    printf '\e]%s;C\a' (__ombrel_mark)
end

function __ombrel_on_postexec --on-event fish_postexec
    set -l __ombrel_status $status
    printf '\e]%s;D;%s\a' (__ombrel_mark) $__ombrel_status
end

function __ombrel_return
    return $argv[1]
end

if functions -q fish_prompt; and not functions -q __ombrel_user_fish_prompt
    functions -c fish_prompt __ombrel_user_fish_prompt
end

function fish_prompt
    set -l __ombrel_status $status
    printf '\e]%s;A\a' (__ombrel_mark)
    if functions -q __ombrel_user_fish_prompt
        __ombrel_return $__ombrel_status
        __ombrel_user_fish_prompt
    end
    printf '\e]%s;B\a' (__ombrel_mark)
end
)OMBREL";

}  // namespace ombrel::terminal::scripts
