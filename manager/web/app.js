// The interface: one state record, one root redrawn whole from it after every
// change, and the few functions that move between the sign-in views and the
// application view. Everything the page needs from the computer goes through
// window.kestruneNative (native.js inside the program, bridge.js in a browser).
(function ()
{
    "use strict";

    //==============================================================================
    // Texts

    const TEXTS =
    {
        pt:
        {
            signIn: "Entrar",
            signInSub: "Use o e-mail da sua compra.",
            email: "E-mail",
            password: "Senha",
            firstAccess: "Primeiro acesso",
            forgot: "Esqueci a senha",
            steps: [ "E-mail", "Código", "Nova senha" ],
            firstSub: "Digite o e-mail da sua compra.",
            forgotSub: "Digite o e-mail da sua conta.",
            getCode: "Receber o código",
            backToSignIn: "Voltar para Entrar",
            enterCode: "Digite o código",
            codeSent: (e) => `Enviamos um código de 6 números para ${e}.`,
            code: "Código",
            codeDigit: (n) => `Número ${n} do código`,
            next: "Continuar",
            resend: "Enviar outro código",
            changeEmail: "Trocar o e-mail",
            createPassword: "Crie a sua senha",
            passwordRule: "Use pelo menos 12 caracteres.",
            newPassword: "Nova senha",
            repeatPassword: "Repita a senha",
            saveAndEnter: "Salvar e entrar",
            mismatch: "As duas senhas estão diferentes.",
            resent: "Se já passou 1 minuto, um código novo foi enviado.",
            fallback: "Não deu certo. Tente de novo.",

            myPlugins: "Meus plugins",
            onThisComputer: "Neste computador",
            accountUnreachable: "Os dados da conta não puderam ser consultados.",
            upToDate: "Tudo atualizado.",
            updates: (n) => n === 1 ? "1 atualização disponível." : `${n} atualizações disponíveis.`,
            updateAll: "Atualizar tudo",
            ownedNot: "Comprado, não instalado",
            subNot: "Na assinatura, não instalado",
            courtesyNot: "Licença de cortesia, não instalado",
            install: "Instalar",
            installing: "Instalando",
            updateAvailable: (v) => `Atualização disponível: ${v}`,
            update: "Atualizar",
            updating: "Atualizando",
            installed: (v) => `Instalado, ${v}`,
            rowAbout: (line, v) => `Linha ${line}, versão ${v}.`,
            openManual: "Abrir manual",
            nPlugins: (n) => n === 1 ? "1 plugin" : `${n} plugins`,
            notInstalled: (n) => n === 1 ? "1 plugin não instalado." : `${n} plugins não instalados.`,
            notInstalledHere: (n, w) => n === 1 ? `1 plugin não instalado ${w}.` : `${n} plugins não instalados ${w}.`,
            installAll: "Instalar tudo",
            queued: "Na fila",
            downloading: (r, t) => t === "" ? `Baixando, ${r}` : `Baixando, ${r} de ${t}`,
            verifying: "Conferindo o download",
            downloaded: "Baixado",
            authorizing: "Aguardando a sua autorização",
            jobDownloading: (i, n) => `Baixando ${i} de ${n}`,
            jobInstalling: (n) => n === 1 ? "Instalando 1 plugin" : `Instalando ${n} plugins`,
            noPdfViewer: "Não há um programa para abrir PDF neste computador. O manual foi salvo em:",
            whereToInstall: "Onde instalar",
            placeSystem: "Para todos neste computador",
            placeUser: "Só para mim",
            placeSystemHint: "Em /usr/local/lib/vst3. O computador pede a senha de um administrador.",
            placeUserHint: "Em ~/.vst3, na sua pasta pessoal. Não precisa de administrador.",
            where: { user: "só para você", system: "para todos", distribution: "pelo sistema" },
            copyLine: (v, w) => `${v} · ${w}`,
            used: "usada pelos programas de áudio",
            unused: "sem uso",
            notHere: { user: "Não instalado só para você", system: "Não instalado para todos" },
            installHere: { user: "Instalar só para mim", system: "Instalar para todos" },
            updateThere: { user: "Atualizar só para mim", system: "Atualizar para todos…" },
            forEveryone: (label) => `${label} para todos…`,
            updatesThere: (n, w) => n === 1 ? `1 atualização disponível ${w}.` : `${n} atualizações disponíveis ${w}.`,
            askRemove: "Remover…",
            confirmRemove: (name, w) => `Remover ${name} ${w}?`,
            everyoneLoses: "Os programas de áudio de todos os usuários deste computador deixam de tê-lo.",
            flatpakBlind: (names) => `${names} (Flatpak) não vê os plugins instalados para todos. Escolha "Só para mim".`,
            flatpakBlindUser: (names) => `${names} (Flatpak) não vê a sua pasta pessoal: os plugins não aparecem nele.`,
            remove: "Remover",
            removing: "Removendo",
            backTo: (v) => `Voltar para a ${v}`,
            goingBack: "Voltando",
            partlyFailed: (names) => `Não deu certo para ${names}.`,
            cancelledPart: (done, notDone) => `A instalação foi cancelada. Feito: ${done}. Não feito: ${notDone}.`,
            showInFolder: "Mostrar na pasta",
            noBrowser: "Não há um navegador para abrir o endereço neste computador. Copie o endereço e abra em outro aparelho:",
            loading: "Carregando…",
            retry: "Tentar de novo",

            account: "Conta",
            signOut: "Sair",
            subscription: "Assinatura",
            active: "Ativa",
            nextCharge: (d) => `Próxima cobrança em ${d}.`,
            manageSub: "Gerenciar assinatura",
            canceled: "Cancelada",
            until: (d) => `Você usa os plugins até ${d}.`,
            noSub: "Sem assinatura",
            subPitch: "Com a assinatura, você usa todos os plugins.",
            aboutSub: "Conhecer a assinatura",
            changedOn: (d) => `Alterada em ${d}.`,
            changePassword: "Trocar a senha",
            currentPassword: "Senha atual",
            save: "Salvar",
            cancel: "Cancelar",
            purchases: "Compras",
            noPurchases: "Nenhuma compra",
            boughtOn: (d) => `Comprado em ${d}`,
            perpetual: "Licença permanente",
            language: "Idioma",
            settings: "Configurações",

            messages:
            {
                wrong_email_or_password: "E-mail ou senha incorretos.",
                too_many_attempts: "Muitas tentativas. Tente de novo em 15 minutos.",
                invalid_email: "Digite um e-mail válido.",
                invalid_code: "Código incorreto ou vencido. Confira o código ou peça outro.",
                weak_password: "A senha precisa ter pelo menos 12 caracteres.",
                leaked_password: "Esta senha já apareceu em vazamentos de dados. Escolha outra.",
                invalid_token: "O tempo para criar a senha acabou. Peça outro código.",
                wrong_password: "Senha incorreta.",
                network: "Sem conexão com o servidor. Confira a internet e tente de novo.",
                not_available: "Não foi possível baixar o plugin. Tente de novo em alguns minutos.",
                corrupt_download: "O download não foi concluído corretamente. Tente de novo.",
                broken_resume: "O servidor mandou o resto do download numa forma que não combina com o que já tinha chegado. Tente de novo.",
                too_many_redirects: "O servidor redirecionou o download vezes demais e não chegou a enviá-lo. Tente de novo mais tarde.",
                plugin_in_use: "Não foi possível instalar porque o plugin está em uso. Feche os programas de áudio e tente de novo.",
                permission_refused: "A instalação precisa da sua autorização. Tente de novo e autorize quando o computador pedir.",
                not_authorized: "A senha de administrador não foi aceita (ou esta conta não pode instalar para todos). Os downloads verificados foram guardados: tente de novo, ou instale só para você.",
                install_failed: "Não foi possível instalar. Tente de novo.",
                no_permission: "Não foi possível instalar: sem permissão para gravar na pasta dos plugins. Confira o dono e as permissões dela e tente de novo.",
                no_space: "Não foi possível instalar: não há espaço livre suficiente no disco. Libere espaço e tente de novo.",
                not_a_folder: "Não foi possível instalar: a pasta dos plugins não é uma pasta (há um arquivo no lugar dela). Tire-o de lá e tente de novo.",
                no_agent: "O computador não conseguiu mostrar o pedido de senha de administrador. Instale só para você, ou tente de novo numa sessão com área de trabalho.",
                not_installed: "O plugin não está instalado nesse lugar.",
                no_previous: "Não há uma versão anterior guardada.",
                not_from_publisher: "Este download não é da Kestrune Audio: a assinatura não confere. Nada foi instalado.",
                older_version: "O servidor ofereceu uma versão mais antiga que a instalada, e ela não foi instalada. Para voltar a uma versão anterior, use o botão Voltar para a versão.",
                manual_unavailable: "Não foi possível abrir o manual. Verifique a conexão com a internet e tente de novo.",
                cancelled: "A instalação foi cancelada."
            },

            describe:
            {
                "kestrune-summit": "Masterização",
                "kestrune-tilt": "Equalizador dinâmico",
                "kestrune-lane": "Channel strip",
                "kestrune-press": "Compressor",
                "bolvar-chant": "Cadeia vocal completa",
                "bolvar-clamp": "Compressor com sidechain",
                "bolvar-hall": "Reverb",
                "bolvar-echo": "Delay",
                "quillon-stack": "Rack de compressão com clipper"
            }
        },

        en:
        {
            signIn: "Sign in",
            signInSub: "Sign in with the email address used at checkout.",
            email: "Email",
            password: "Password",
            firstAccess: "First-time user?",
            forgot: "Forgot password",
            steps: [ "Email", "Code", "New password" ],
            firstSub: "Enter the email address used at checkout.",
            forgotSub: "Enter your account email address.",
            getCode: "Get code",
            backToSignIn: "Back to sign in",
            enterCode: "Enter the code",
            codeSent: (e) => `We sent a 6-digit code to ${e}.`,
            code: "Code",
            codeDigit: (n) => `Code digit ${n}`,
            next: "Continue",
            resend: "Send another code",
            changeEmail: "Change email",
            createPassword: "Create your password",
            passwordRule: "Use at least 12 characters.",
            newPassword: "New password",
            repeatPassword: "Confirm password",
            saveAndEnter: "Save and sign in",
            mismatch: "The passwords do not match.",
            resent: "If 1 minute has passed, a new code has been sent.",
            fallback: "Something went wrong. Try again.",

            myPlugins: "My plugins",
            onThisComputer: "On this computer",
            accountUnreachable: "The account's data cannot be reached.",
            upToDate: "Everything is up to date.",
            updates: (n) => n === 1 ? "1 update available." : `${n} updates available.`,
            updateAll: "Update all",
            ownedNot: "Purchased, not installed",
            subNot: "Included in your subscription, not installed",
            courtesyNot: "Complimentary license, not installed",
            install: "Install",
            installing: "Installing",
            updateAvailable: (v) => `Update available: ${v}`,
            update: "Update",
            updating: "Updating",
            installed: (v) => `Installed, ${v}`,
            rowAbout: (line, v) => `${line} line, version ${v}.`,
            openManual: "Open manual",
            nPlugins: (n) => n === 1 ? "1 plugin" : `${n} plugins`,
            notInstalled: (n) => n === 1 ? "1 plugin not installed." : `${n} plugins not installed.`,
            notInstalledHere: (n, w) => n === 1 ? `1 plugin not installed ${w}.` : `${n} plugins not installed ${w}.`,
            installAll: "Install all",
            queued: "Queued",
            downloading: (r, t) => t === "" ? `Downloading, ${r}` : `Downloading, ${r} of ${t}`,
            verifying: "Checking the download",
            downloaded: "Downloaded",
            authorizing: "Waiting for your permission",
            jobDownloading: (i, n) => `Downloading ${i} of ${n}`,
            jobInstalling: (n) => n === 1 ? "Installing 1 plugin" : `Installing ${n} plugins`,
            noPdfViewer: "There is no program for PDF files on this computer. The manual was saved to:",
            whereToInstall: "Where to install",
            placeSystem: "For everyone on this computer",
            placeUser: "Only for me",
            placeSystemHint: "In /usr/local/lib/vst3. Your computer asks for an administrator's password.",
            placeUserHint: "In ~/.vst3, in your home folder. No administrator needed.",
            where: { user: "only for you", system: "for everyone", distribution: "by the system" },
            copyLine: (v, w) => `${v} · ${w}`,
            used: "used by audio applications",
            unused: "not used",
            notHere: { user: "Not installed only for you", system: "Not installed for everyone" },
            installHere: { user: "Install for me", system: "Install for everyone" },
            updateThere: { user: "Update for me", system: "Update for everyone…" },
            forEveryone: (label) => `${label} for everyone…`,
            updatesThere: (n, w) => n === 1 ? `1 update available ${w}.` : `${n} updates available ${w}.`,
            askRemove: "Remove…",
            confirmRemove: (name, w) => `Remove ${name} ${w}?`,
            everyoneLoses: "Audio applications of every user of this computer lose it.",
            flatpakBlind: (names) => `${names} (Flatpak) cannot see plugins installed for everyone. Choose "Only for me".`,
            flatpakBlindUser: (names) => `${names} (Flatpak) cannot see your home folder, so the plugins do not show there.`,
            remove: "Remove",
            removing: "Removing",
            backTo: (v) => `Back to ${v}`,
            goingBack: "Going back",
            partlyFailed: (names) => `Not done for ${names}.`,
            cancelledPart: (done, notDone) => `The installation was canceled. Done: ${done}. Not done: ${notDone}.`,
            showInFolder: "Show in folder",
            noBrowser: "There is no web browser on this computer to open the address. Copy it and open it on another device:",
            loading: "Loading…",
            retry: "Try again",

            account: "Account",
            signOut: "Sign out",
            subscription: "Subscription",
            active: "Active",
            nextCharge: (d) => `Renews on ${d}.`,
            manageSub: "Manage subscription",
            canceled: "Canceled",
            until: (d) => `Your subscription stays active until ${d}.`,
            noSub: "No subscription",
            subPitch: "Subscribe to get access to all Kestrune Audio plugins.",
            aboutSub: "Learn about the subscription",
            changedOn: (d) => `Changed on ${d}.`,
            changePassword: "Change password",
            currentPassword: "Current password",
            save: "Save",
            cancel: "Cancel",
            purchases: "Purchases",
            noPurchases: "No purchases",
            boughtOn: (d) => `Purchased on ${d}`,
            perpetual: "Perpetual license",
            language: "Language",
            settings: "Settings",

            messages:
            {
                wrong_email_or_password: "Incorrect email or password.",
                too_many_attempts: "Too many attempts. Try again in 15 minutes.",
                invalid_email: "Enter a valid email address.",
                invalid_code: "Incorrect or expired code. Check the code or request a new one.",
                weak_password: "Your password must be at least 12 characters long.",
                leaked_password: "This password has appeared in a data breach. Choose a different one.",
                invalid_token: "The time to create your password has run out. Request a new code.",
                wrong_password: "Incorrect password.",
                network: "Cannot reach the server. Check your internet connection and try again.",
                not_available: "The plugin could not be downloaded. Try again in a few minutes.",
                corrupt_download: "The download did not complete correctly. Try again.",
                broken_resume: "The server sent the rest of the download in a form that does not fit what had already arrived. Try again.",
                too_many_redirects: "The server redirected the download too many times and never sent it. Try again later.",
                plugin_in_use: "Installation failed because the plugin is in use. Quit your audio applications and try again.",
                permission_refused: "Installation needs your permission. Try again and approve when your computer asks.",
                not_authorized: "The administrator password was not accepted (or this account may not install for everyone). The verified downloads were kept: try again, or install only for you.",
                install_failed: "Installation failed. Try again.",
                no_permission: "Installation failed: there is no permission to write in the plugin folder. Check its owner and rights, and try again.",
                no_space: "Installation failed: there is not enough free space on the disk. Free some space and try again.",
                not_a_folder: "Installation failed: the plugin folder is not a folder (a file stands in its place). Move it aside and try again.",
                no_agent: "Your computer could not show the administrator password prompt. Install only for you, or try again from a desktop session.",
                not_installed: "The plugin is not installed there.",
                no_previous: "There is no previous version kept.",
                not_from_publisher: "This download is not from Kestrune Audio: its signature does not match. Nothing was installed.",
                older_version: "The server offered an older version than the one installed, so it was not installed. To go back to an earlier version, use the Back to button.",
                manual_unavailable: "The manual could not be opened. Check your internet connection and try again.",
                cancelled: "The installation was canceled."
            },

            describe:
            {
                "kestrune-summit": "Mastering",
                "kestrune-tilt": "Dynamic EQ",
                "kestrune-lane": "Channel strip",
                "kestrune-press": "Compressor",
                "bolvar-chant": "Complete vocal chain",
                "bolvar-clamp": "Sidechain compressor",
                "bolvar-hall": "Reverb",
                "bolvar-echo": "Delay",
                "quillon-stack": "Compression rack with clipper"
            }
        }
    };

    const PRODUCT = "Kestrune Access";
    const LOGO_ALT = "Kestrune Audio";
    const MASKED_PASSWORD = "••••••••••";

    const SHOWCASE_NAMES =
    [
        [ "kestrune-summit", "Kestrune Summit" ],
        [ "kestrune-tilt", "Kestrune Tilt" ],
        [ "kestrune-lane", "Kestrune Lane" ],
        [ "kestrune-press", "Kestrune Press" ],
        [ "bolvar-chant", "Bolvar Chant" ],
        [ "bolvar-clamp", "Bolvar Clamp" ],
        [ "bolvar-hall", "Bolvar Hall" ],
        [ "bolvar-echo", "Bolvar Echo" ],
        [ "quillon-stack", "Quillon Stack" ]
    ];

    let L = TEXTS.pt;

    //==============================================================================
    // State

    const state =
    {
        api: "",
        appVersion: "",
        token: null,
        email: "",
        view: "entrar",
        tab: "plugins",
        showcase: null,
        showcaseList: [],
        fixedShowcase: null,
        links: {},
        plugins: [],
        loaded: false,          // the plugin list of this session has been loaded
        installed: {},
        copies: {},             // every copy of each plugin, and which one hosts load
        flatpak: [],            // DAWs installed as Flatpak apps, and what they can see
        place: "system",        // where installs go: "system" (for everyone) or "user" (only for me)
        account: null,
        reset: { email: "", token: "", forgot: false },
        error: "",
        errorFile: "",          // a file location shown under the notice, for opening by hand
        errorNote: "",          // a sentence told after the notice (the account cannot be reached)
        errorOffer: false,      // the notice offers "Only for me"
        errorLine: "",          // the product line whose manual no program opened
        errorAddress: "",       // a web address no browser opened, for copying
        retry: false,           // the notice offers to load the data again
        deadline: 15000,        // ms an account server request may take
        busy: null,             // the ticket of the form submission under way
        job: null,              // the install job under way, with its progress
        confirming: null,       // the removal asked about: { id, place }
        changingPassword: false,
        lang: "pt"
    };

    const native = window.kestruneNative;
    const root = document.getElementById ("app");

    //==============================================================================
    // Tickets
    //
    // Every asynchronous action takes a ticket when it starts. Its answer may
    // change the session's data (plugins, account, installed versions, the
    // job) only while the session is still the one it started in, and what is
    // on screen (the error line, a move to another view) only while the view
    // is the same too. A sign-in or sign-out starts a new session; a move to
    // another view, tab or to the password form starts a new view.

    let sessionSerial = 0;
    let viewSerial = 0;

    function ticket()
    {
        return { session: sessionSerial, view: viewSerial };
    }

    function sameSession (t)
    {
        return t.session === sessionSerial;
    }

    function sameView (t)
    {
        return sameSession (t) && t.view === viewSerial;
    }

    function clearError()
    {
        state.error = "";
        state.errorNote = "";
        state.errorFile = "";
        state.errorOffer = false;
        state.errorLine = "";
        state.errorAddress = "";
        state.retry = false;
    }

    function moveTo (changes)
    {
        state.confirming = null;
        Object.assign (state, changes);
        clearError();
        viewSerial += 1;
    }

    // Nothing of the previous account stays: its data, its job, its form.
    function newSession()
    {
        sessionSerial += 1;
        viewSerial += 1;
        state.busy = null;
        state.job = null;
        state.plugins = [];
        state.loaded = false;
        state.account = null;
        state.email = "";
        state.installed = {};
        state.copies = {};
    }

    //==============================================================================
    // Helpers

    function has (object, key)
    {
        return object !== null && typeof object === "object" && Object.prototype.hasOwnProperty.call (object, key);
    }

    function isObject (value)
    {
        return value !== null && typeof value === "object" && ! Array.isArray (value);
    }

    function nonEmptyText (value)
    {
        return typeof value === "string" && value !== "";
    }

    function esc (value)
    {
        if (value === null || value === undefined)
            return "";

        return String (value).replace (/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&#39;" })[c]);
    }

    // Markup is built only with the html tag: every value placed in it is
    // escaped, except markup built the same way (and lists of it).
    class Markup
    {
        constructor (text)
        {
            this.text = text;
        }
    }

    function piece (value)
    {
        if (value instanceof Markup)
            return value.text;

        if (Array.isArray (value))
            return value.map (piece).join ("");

        return esc (value);
    }

    function html (strings, ...values)
    {
        let text = strings[0];

        for (let i = 0; i < values.length; ++i)
            text += piece (values[i]) + strings[i + 1];

        return new Markup (text);
    }

    // Every button of the page. kind: "p" primary, "s" secondary, none for a
    // plain (link, tab or language) button; current marks the chosen tab or
    // language (page: it is the tab of the screen shown); name, when the
    // visible label alone does not say what the button acts on.
    function button (label, o = {})
    {
        const classes = [ o.kind !== undefined ? "bt " + o.kind : "", o.current ? "at" : "" ].filter ((c) => c !== "").join (" ");
        const attributes =
        [
            classes !== "" ? html` class="${classes}"` : "",
            o.action !== undefined ? html` data-action="${o.action}"` : "",
            o.id !== undefined ? html` data-id="${o.id}"` : "",
            o.place !== undefined ? html` data-place="${o.place}"` : "",
            o.name !== undefined ? html` aria-label="${o.name}"` : "",
            o.describedBy !== undefined ? html` aria-describedby="${o.describedBy}"` : "",
            o.pressed !== undefined ? html` aria-pressed="${String (o.pressed)}"` : "",
            o.page && o.current ? html` aria-current="page"` : "",
            o.disabled ? html` disabled` : ""
        ];

        return html`<button type="${o.submit ? "submit" : "button"}"${attributes}>${label}</button>`;
    }

    // A button of one plugin's row: its visible label, and the plugin's name in
    // its accessible name ("Install Kestrune Summit"), since every row has the
    // same labels; it is described by the row's line, version and status,
    // so that a reader on the button hears the whole row.
    function rowButton (label, plugin, o = {})
    {
        return button (label, { ...o, id: plugin.id, name: `${label} ${plugin.name}`,
                                describedBy: o.describedBy ?? `${rowId ("sobre", plugin)} ${rowId ("st", plugin)}` });
    }

    function rowId (prefix, plugin)
    {
        return `${prefix}-${encodeURIComponent (String (plugin.id))}`;
    }

    // Picture names are built from ids the server sends; encoding keeps any
    // odd id inside the img folder.
    function picture (prefix, id)
    {
        return "img/" + prefix + encodeURIComponent (String (id === null || id === undefined ? "" : id)) + ".jpg";
    }

    function formData (form)
    {
        const values = {};

        for (const [name, value] of new FormData (form))
            values[name] = typeof value === "string" ? value : "";

        return values;
    }

    function setLang (id)
    {
        state.lang = id === "en" ? "en" : "pt";
        L = TEXTS[state.lang];
        document.documentElement.setAttribute ("lang", state.lang === "pt" ? "pt-BR" : "en");
    }

    function languageOf (reported)
    {
        const text = nonEmptyText (reported) ? reported
                   : nonEmptyText (navigator.language) ? navigator.language
                   : "en";

        return text.toLowerCase().startsWith ("pt") ? "pt" : "en";
    }

    function message (code)
    {
        return nonEmptyText (code) && has (L.messages, code) ? L.messages[code] : L.fallback;
    }

    function longDate (time)
    {
        if (time === null || time === undefined || time === "")
            return "";

        const ms = Number (time);

        if (! Number.isFinite (ms))
            return "";

        try
        {
            const date = new Date (ms);

            if (state.lang === "en")
                return new Intl.DateTimeFormat ("en-US", { dateStyle: "long" }).format (date);

            const text = new Intl.DateTimeFormat ("pt-BR", { dateStyle: "long" }).format (date);
            return text.startsWith ("1 de ") ? "1º de " + text.slice (5) : text;
        }
        catch (e)
        {
            return "";
        }
    }

    //==============================================================================
    // Where the window acts, by the rule the command line follows: Install,
    // Update and Update all work on the copy in the place chosen in the
    // settings (state.place); a copy in another place is changed only from its
    // own line, by buttons that name that place.

    // The plugin's copy in the place (the chosen one by default), or undefined.
    function copyIn (plugin, place = state.place)
    {
        return copiesOf (plugin).installed.find ((c) => c.place === place);
    }

    function isOld (plugin, copy)
    {
        return copy !== undefined && String (copy.version) !== String (plugin.version);
    }

    function hasUpdate (plugin)
    {
        return isOld (plugin, copyIn (plugin));
    }

    function pluginsWithUpdate()
    {
        return state.plugins.filter (hasUpdate);
    }

    // The other place the program writes, and its plugins with an old copy there.
    function otherPlace()
    {
        return state.place === "user" ? "system" : "user";
    }

    function updatesElsewhere()
    {
        return state.plugins.filter ((p) => isOld (p, copyIn (p, otherPlace()))).length;
    }

    // Install all's plugins: those without a copy in the chosen place.
    function pluginsNotInstalled()
    {
        return state.plugins.filter ((p) => copyIn (p) === undefined);
    }

    // A record the screen can show and install: anything less is an answer of the wrong shape.
    function isPluginRecord (plugin)
    {
        return isObject (plugin) && nonEmptyText (plugin.id) && nonEmptyText (plugin.name) && nonEmptyText (plugin.line)
            && (nonEmptyText (plugin.version) || typeof plugin.version === "number");
    }

    function findPlugin (id)
    {
        return state.plugins.find ((p) => p.id === id) || null;
    }

    //==============================================================================
    // Account server

    // The sign-in steps never carry a session token, whatever the state holds.
    const SIGN_IN_PATHS = [ "/v1/auth/login", "/v1/auth/start", "/v1/auth/verify", "/v1/auth/password" ];

    // No answer of the server is anywhere near this; a larger one is refused
    // before it can take the web process's memory.
    const LARGEST_ANSWER = 4 * 1024 * 1024;

    // The body as text, or null when it is larger than LARGEST_ANSWER.
    async function boundedText (response)
    {
        const announced = Number (response.headers.get ("content-length"));

        if (Number.isFinite (announced) && announced > LARGEST_ANSWER)
        {
            response.body?.cancel().catch (() => {});
            return null;
        }

        if (! response.body)
            return await response.text();

        const reader = response.body.getReader();
        const pieces = [];
        let size = 0;

        for (;;)
        {
            const { done, value } = await reader.read();

            if (done)
                break;

            size += value.byteLength;

            if (size > LARGEST_ANSWER)
            {
                reader.cancel().catch (() => {});
                return null;
            }

            pieces.push (value);
        }

        const bytes = new Uint8Array (size);
        let at = 0;

        for (const piece of pieces)
        {
            bytes.set (piece, at);
            at += piece.byteLength;
        }

        return new TextDecoder().decode (bytes);
    }

    async function api (method, path, body)
    {
        const headers = { "content-type": "application/json", "accept-language": state.lang };
        const token = SIGN_IN_PATHS.includes (path) ? null : state.token;
        const t = ticket();

        if (nonEmptyText (token))
            headers.authorization = "Bearer " + token;

        let response;
        let text;

        // A deadline passed is a connection that is not there, whether the
        // answer has not begun or its body has not ended.
        const deadline = new AbortController();
        const timer = setTimeout (() => deadline.abort(), state.deadline);

        try
        {
            // Never from a cache: nor may a stalled request hold back the same one sent again.
            response = await fetch (state.api + path,
                                    { method, headers, body: body === undefined ? undefined : JSON.stringify (body),
                                      signal: deadline.signal, cache: "no-store" });
            text = await boundedText (response);
        }
        catch (e)
        {
            return { ok: false, error: "network" };
        }
        finally
        {
            clearTimeout (timer);
        }

        if (text === null)
            return { ok: false, error: "server_error" };

        let data = null;
        let readable = true;

        try
        {
            data = text === "" ? null : JSON.parse (text);
        }
        catch (e)
        {
            data = null;
            readable = false;
        }

        // Only a refusal of the token of the session still open ends it: an
        // answer to an earlier session's request leaves the new one alone.
        if (response.status === 401 && nonEmptyText (token))
        {
            if (sameSession (t) && state.token === token)
                await signOut (false);

            return { ok: false, error: "unauthorized" };
        }

        // A body that is not JSON (a proxy's page, a cut answer) is an error, never data.
        if (response.status >= 200 && response.status <= 299)
            return readable ? { ok: true, data } : { ok: false, error: "server_error" };

        return { ok: false, error: has (data, "error") && nonEmptyText (data.error) ? data.error : "server_error" };
    }

    //==============================================================================
    // Moving in and out of the application

    function showcaseOffline()
    {
        return SHOWCASE_NAMES.map (([id, name]) => ({ id, name, description: L.describe[id] }));
    }

    async function loadShowcaseList()
    {
        const r = await api ("GET", "/v1/showcase");
        state.showcaseList = r.ok && has (r.data, "plugins") && Array.isArray (r.data.plugins)
                           ? r.data.plugins.filter (isObject)
                           : showcaseOffline();
    }

    function pickShowcase()
    {
        const list = state.showcaseList;

        if (! Array.isArray (list) || list.length === 0)
            return;

        const fixed = state.fixedShowcase !== null ? list.find ((s) => s.id === state.fixedShowcase) : undefined;
        state.showcase = fixed !== undefined ? fixed : list[Math.floor (Math.random() * list.length)];
    }

    let loadsSent = 0;
    let loadsTaken = 0;

    // Answers the empty text when the data were loaded, else the error code.
    // The data are taken only into the session that asked for them, and never
    // over those of a load sent later.
    async function loadApp()
    {
        const t = ticket();
        const serial = ++loadsSent;
        const [plugins, account] = await Promise.all ([ api ("GET", "/v1/plugins"), api ("GET", "/v1/account") ]);

        if (! plugins.ok || ! account.ok)
        {
            const code = plugins.ok ? account.error : plugins.error;

            // Offline, the copies on this computer are still known, and shown.
            if (code === "network" && ! state.loaded)
            {
                const found = await readInstalled();

                if (sameSession (t) && serial > loadsTaken)
                    takeInstalled (found);
            }

            return code;
        }

        if (! has (plugins.data, "plugins") || ! Array.isArray (plugins.data.plugins) || ! plugins.data.plugins.every (isPluginRecord)
            || ! isObject (account.data) || ! nonEmptyText (account.data.email))
            return "server_error";

        const found = await readInstalled();

        if (sameSession (t) && serial > loadsTaken)
        {
            loadsTaken = serial;
            state.plugins = plugins.data.plugins;
            state.loaded = true;
            state.account = account.data;
            state.email = account.data.email;
            takeInstalled (found);
        }

        return "";
    }

    // The installed versions (of the copies hosts load), every copy and the
    // Flatpak hosts: one look at the folders answers them all, so versions and
    // copies never describe different moments.
    async function readInstalled()
    {
        const copies = await native.copies();
        return { installed: isObject (copies) ? copies.installed : undefined, copies };
    }

    function takeInstalled (found)
    {
        state.installed = isObject (found.installed) ? found.installed : {};
        state.copies = isObject (found.copies) && isObject (found.copies.copies) ? found.copies.copies : {};
        state.flatpak = isObject (found.copies) && Array.isArray (found.copies.flatpak) ? found.copies.flatpak.filter (isObject) : [];
    }

    async function enter (session)
    {
        newSession();
        const t = ticket();

        state.token = session.token;
        await native.setToken (state.token);

        if (! sameSession (t))
            return;

        const code = await loadApp();

        if (! sameSession (t))
            return;

        moveTo ({ view: "app", tab: "plugins", changingPassword: false });

        // A list that could not be loaded is said so, never shown as up to date.
        if (code !== "")
            failedLoad (code);

        render();
    }

    // The notice of a load that brought no data, with a way to ask again.
    function failedLoad (code)
    {
        state.error = message (code);
        state.errorNote = code === "network" && ! state.loaded ? L.accountUnreachable : "";
        state.retry = ! state.loaded;
    }

    async function signOut (tellServer)
    {
        const t = ticket();

        if (tellServer && nonEmptyText (state.token))
            await api ("POST", "/v1/auth/logout");

        // Another sign-out (a refused token) came first.
        if (! sameSession (t))
            return;

        // Forgotten before anything is awaited, so that other requests
        // answered with 401 at the same time see no token.
        state.token = null;
        newSession();
        const next = ticket();
        await native.setToken (null);

        if (! sameSession (next))
            return;

        moveTo ({ view: "entrar", changingPassword: false });
        pickShowcase();
        render();
    }

    //==============================================================================
    // Install job

    const PHASES = [ "downloading", "verifying", "authorizing", "installing" ];

    // kind: "install" (one row's button), "update-all", "install-all",
    // "remove" or "back". place: where, the chosen place unless a button names another.
    function install (kind, list, place = state.place)
    {
        const items = list.map ((p) => ({ plugin: p.id, version: p.version }));
        return runJob (kind, list, () => native.install (items, place));
    }

    // The text for a job that failed: the code's, and which plugins when only some failed.
    // A Cancel after some items were done names what was done and what was not.
    function cancelNotice (answer, list)
    {
        const failed = isObject (answer) && Array.isArray (answer.failed) ? answer.failed.filter (isObject) : [];
        const left = failed.map ((f) => f.plugin);
        const nameOf = (id) => { const p = findPlugin (id); return p !== null ? p.name : id; };
        const done = list.map ((p) => p.id).filter ((id) => ! left.includes (id));

        if (done.length === 0 || left.length === 0)
            return message ("cancelled");

        return L.cancelledPart (done.map (nameOf).join (", "), left.map (nameOf).join (", "));
    }

    function jobFailure (answer, list)
    {
        const code = isObject (answer) ? answer.error : undefined;
        const failed = isObject (answer) && Array.isArray (answer.failed) ? answer.failed.filter (isObject) : [];

        if (failed.length === 0 || failed.length === list.length)
            return message (code);

        const names = failed.map ((f) => { const p = findPlugin (f.plugin); return p !== null ? p.name : f.plugin; });
        return L.partlyFailed (names.join (", ")) + " " + message (failed[0].error);
    }

    // One job of the computer's at a time: start makes the native call.
    async function runJob (kind, list, start)
    {
        if (state.job !== null || list.length === 0)
            return;

        const t = ticket();
        const job = { kind, ids: list.map ((p) => p.id), index: 0, phase: "", items: {} };

        clearError();
        state.job = job;
        render();

        try
        {
            const answer = await start();

            if (! sameSession (t))
                return;

            // Whatever the answer, so that a partly successful run shows.
            const found = await readInstalled();

            if (! sameSession (t))
                return;

            takeInstalled (found);
            state.job = null;

            if (isObject (answer) && answer.ok === true)
                return render();

            const code = isObject (answer) ? answer.error : undefined;

            if (code === "unauthorized")
                return signOut (false);

            // The items left out are named; the others were done.
            if (sameView (t))
            {
                state.error = code === "cancelled" ? cancelNotice (answer, list) : jobFailure (answer, list);
                state.errorOffer = code === "no_agent" && state.place === "system";
            }

            render();
        }
        finally
        {
            if (state.job === job)
            {
                state.job = null;
                render();
            }
        }
    }

    function number (value)
    {
        return typeof value === "number" && Number.isFinite (value) ? value : -1;
    }

    // installProgress: { plugin, index, count, phase, received, total }.
    // "authorizing" and "installing" are phases of the whole job.
    function takeProgress (event)
    {
        const job = state.job;

        if (job === null || ! isObject (event) || ! job.ids.includes (event.plugin) || ! PHASES.includes (event.phase))
            return;

        if (event.phase === "authorizing" || event.phase === "installing")
        {
            job.phase = event.phase;
        }
        else
        {
            job.index = job.ids.indexOf (event.plugin);
            job.items[event.plugin] = { phase: event.phase, received: number (event.received), total: number (event.total) };
        }

        paintLive();
    }

    // manualOpenFailed: { line, path }: no program opened the manual's file.
    // The notice belongs to the plugins screen, where Open manual is.
    function takeManualFailure (event)
    {
        if (state.view !== "app" || state.tab !== "plugins" || ! isObject (event) || ! nonEmptyText (event.path))
            return;

        state.error = L.noPdfViewer;
        state.errorFile = event.path;
        state.errorLine = nonEmptyText (event.line) ? event.line : "";
        render();
    }

    // linkOpenFailed: { url }: no browser opened the address; it is shown for copying.
    function takeLinkFailure (event)
    {
        if (state.view !== "app" || ! isObject (event) || ! nonEmptyText (event.url))
            return;

        state.error = L.noBrowser;
        state.errorAddress = event.url;
        render();
    }

    //==============================================================================
    // Markup: sign-in views

    function logo()
    {
        return html`<img class="marca" src="img/assinatura.svg" alt="${LOGO_ALT}">`;
    }

    function steps (current)
    {
        const names = L.steps.map ((name, i) => i === current ? html`<b aria-current="step">${name}</b>` : html`<span>${name}</span>`);
        return html`<div class="passos">${names.map ((name, i) => i === 0 ? name : html`<u aria-hidden="true"></u>${name}`)}</div>`;
    }

    // While the form's error line tells of a fault, its fields are marked
    // invalid and described by it (a note such as "code sent again" is no fault).
    // described: the ids of what else describes the field (its rule);
    // faulty: false for a field the error does not concern.
    function invalidField (described = "", faulty = true)
    {
        const invalid = faulty && state.error !== "" && state.error !== L.resent;
        const by = [ invalid ? "erro" : "", described ].filter ((id) => id !== "").join (" ");
        return html`${invalid ? html` aria-invalid="true"` : ""}${by !== "" ? html` aria-describedby="${by}"` : ""}`;
    }

    function field (label, input)
    {
        const value = input.value !== undefined ? html` value="${input.value}"` : "";

        return html`<div class="campo"><label for="${input.id}">${label}</label><input id="${input.id}" name="${input.name}" type="${input.type}" autocomplete="${input.autocomplete}"${value}${invalidField (input.describedBy, input.faulty !== false)}></div>`;
    }

    function emailField()
    {
        return field (L.email, { id: "email", name: "email", type: "email", autocomplete: "username", value: state.reset.email });
    }

    function codeField()
    {
        const boxes = [];

        for (let i = 0; i < 6; ++i)
            boxes.push (html`<input id="c${i}" data-code="${i}" inputmode="numeric" maxlength="1" autocomplete="off" aria-label="${L.codeDigit (i + 1)}"${invalidField()}>`);

        return html`<div class="campo"><label for="c0">${L.code}</label><div class="codigo">${boxes}</div></div>`;
    }

    function signInFrame (parts)
    {
        const step = parts.step !== undefined ? steps (parts.step) : "";
        const form = html`<form data-form="${parts.form}">${parts.fields}${button (parts.submit, { kind: "p", submit: true })}</form>`;
        const links = parts.links !== undefined ? html`<div class="links">${parts.links}</div>` : "";

        return html`<div class="entrada">${logo()}${step}<h1>${parts.heading}</h1><p class="sub" id="sub">${parts.sub}</p>${form}<div class="erro" id="erro">${state.error}</div>${links}</div>${showcasePanel()}`;
    }

    function signInView()
    {
        return signInFrame ({
            heading: L.signIn,
            sub: L.signInSub,
            form: "login",
            fields: [ emailField(),
                      field (L.password, { id: "senha", name: "password", type: "password", autocomplete: "current-password" }) ],
            submit: L.signIn,
            links: [ button (L.firstAccess, { action: "first" }), button (L.forgot, { action: "forgot" }) ]
        });
    }

    function emailView()
    {
        return signInFrame ({
            step: 0,
            heading: state.reset.forgot ? L.forgot : L.firstAccess,
            sub: state.reset.forgot ? L.forgotSub : L.firstSub,
            form: "start",
            fields: emailField(),
            submit: L.getCode,
            links: [ button (L.backToSignIn, { action: "back" }), html`<span></span>` ]
        });
    }

    function codeView()
    {
        return signInFrame ({
            step: 1,
            heading: L.enterCode,
            sub: L.codeSent (state.reset.email),
            form: "verify",
            fields: codeField(),
            submit: L.next,
            links: [ button (L.resend, { action: "resend" }), button (L.changeEmail, { action: "change-email" }) ]
        });
    }

    function passwordView()
    {
        return signInFrame ({
            step: 2,
            heading: L.createPassword,
            sub: L.passwordRule,
            form: "password",
            fields: [ field (L.newPassword, { id: "nova", name: "password", type: "password", autocomplete: "new-password", describedBy: "sub" }),
                      field (L.repeatPassword, { id: "nova2", name: "again", type: "password", autocomplete: "new-password" }) ],
            submit: L.saveAndEnter
        });
    }

    function showcasePanel()
    {
        const s = state.showcase;

        if (! isObject (s))
            return html`<div class="vitrine"></div>`;

        return html`<div class="vitrine"><img src="${picture ("vitrine-", s.id)}" alt=""><div class="nome"><b>${s.name}</b><span>${s.description}</span></div></div>`;
    }

    // The showcase that came after the sign-in view was drawn goes into its
    // panel alone: a whole redraw would replace the field being typed in,
    // and a screen reader would lose its place.
    function paintShowcase()
    {
        const panel = root.querySelector (".vitrine");

        if (panel !== null)
            panel.outerHTML = showcasePanel().text;
        else
            render();
    }

    //==============================================================================
    // Markup: application view

    function appView()
    {
        const updates = pluginsWithUpdate().length;
        const tab = (id, label) => button (label, { action: "tab", id, current: state.tab === id, page: true });
        // The count is drawn as a badge and read as words.
        const badge = updates > 0 ? html`<em aria-hidden="true">${updates}</em><span class="leitor">, ${L.updates (updates)}</span>` : "";

        const screen = state.tab === "plugins" ? pluginsScreen()
                     : state.tab === "ajustes" ? settingsScreen()
                     : accountScreen();

        const nav = html`<nav class="nav">${tab ("plugins", html`${L.myPlugins}${badge}`)}${tab ("conta", L.account)}${tab ("ajustes", L.settings)}</nav>`;

        return html`<aside class="lado">${logo()}${nav}<div class="pe"><b>${state.email}</b>${PRODUCT} ${state.appVersion}</div></aside><main class="cont"><div class="tela" role="document" id="${screenPart()}">${screen}</div></main>`;
    }

    // The screen's content is a part of its own for screen readers, named by
    // what the screen holds: a reader that keeps what it found in a part (Orca
    // 43 keeps the headings and lists it found per document, for as long as
    // the document lives) finds it anew when the screen or its data change.
    function screenPart()
    {
        const holds = state.tab === "plugins" ? (state.loaded ? "lista" : "local")
                    : state.tab === "conta" ? (isObject (state.account) ? "dados" : "vazia")
                    : "fixa";
        return `tela-${state.tab}-${holds}`;
    }

    function header (title, sub, actions)
    {
        const subText = sub === "" || sub === null || sub === undefined ? "" : html`<p>${sub}</p>`;
        const buttons = actions.length > 0 ? html`<div class="acoes">${actions}</div>` : "";

        return html`<div class="topo"><div><h2 tabindex="-1">${title}</h2>${subText}</div>${buttons}</div>`;
    }

    function status (modifier, text, id = "")
    {
        const named = id !== "" ? html` id="${id}"` : "";
        return html`<div class="st${modifier !== "" ? " " + modifier : ""}"${named}><u aria-hidden="true"></u><span>${text}</span></div>`;
    }

    function notice()
    {
        if (state.error === "")
            return "";

        // Paths and addresses can be selected and copied.
        const copyable = (text) => html`<span class="caminho">${text}</span>`;
        const file = state.errorFile !== "" ? copyable (state.errorFile) : "";
        const address = state.errorAddress !== "" ? copyable (state.errorAddress) : "";
        const buttons = [ state.errorLine !== "" ? button (L.showInFolder, { kind: "s", action: "show-folder", id: state.errorLine }) : "",
                          state.retry ? button (L.retry, { kind: "s", action: "retry" }) : "",
                          state.errorOffer ? button (L.placeUser, { kind: "s", action: "place", id: "user" }) : "" ];

        const note = state.errorNote !== "" ? html`<span class="nota"> ${state.errorNote}</span>` : "";

        return html`<div class="aviso">${state.error}${note}${file}${address}${buttons}</div>`;
    }

    function notInstalledText (plugin)
    {
        switch (plugin.state)
        {
            case "owned":        return L.ownedNot;
            case "subscription": return L.subNot;
            case "courtesy":     return L.courtesyNot;
            default:             return "";
        }
    }

    // Sizes in the language's own number format: kB below a megabyte.
    function size (bytes)
    {
        const locale = state.lang === "en" ? "en-US" : "pt-BR";

        if (bytes < 1e6)
            return new Intl.NumberFormat (locale, { maximumFractionDigits: 0 }).format (bytes / 1e3) + " kB";

        return new Intl.NumberFormat (locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format (bytes / 1e6) + " MB";
    }

    // A bar filled to the fraction (0 to 1), or moving when the amount is
    // unknown; named by what it measures, its value told by the text beside it.
    function bar (fraction, name, text)
    {
        if (fraction === null)
            return html`<div class="barra vai" role="progressbar" aria-label="${name}" aria-valuetext="${text}"><i></i></div>`;

        const percent = Math.round (Math.min (1, Math.max (0, fraction)) * 1000) / 10;
        return html`<div class="barra" role="progressbar" aria-label="${name}" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${percent}" aria-valuetext="${text}"><i style="width: ${percent}%"></i></div>`;
    }

    // The whole job's steps (the administrator's permission, the work itself)
    // show on an item once it no longer waits for its download: the helper
    // starts with the job and takes each archive as it is checked.
    function jobStep (job)
    {
        if (job.phase === "authorizing")
            return { text: L.authorizing, fraction: 1 };

        if (job.phase === "installing")
            return { text: job.kind === "remove" ? L.removing : job.kind === "back" ? L.goingBack : L.installing, fraction: null };

        return null;
    }

    function waitsForDownload (job, id)
    {
        const item = has (job.items, id) ? job.items[id] : null;
        return job.kind !== "remove" && job.kind !== "back" && (item === null || item.phase === "downloading");
    }

    // One item of the job: its phase text and how far it has come.
    function itemProgress (job, id)
    {
        const step = jobStep (job);

        if (step !== null && ! waitsForDownload (job, id))
            return step;

        const item = has (job.items, id) ? job.items[id] : null;

        if (item === null)
            return { text: L.queued, fraction: 0 };

        if (job.ids.indexOf (id) < job.index)
            return { text: L.downloaded, fraction: 1 };

        if (item.phase === "verifying")
            return { text: L.verifying, fraction: 1 };

        const received = Math.max (0, item.received);

        if (item.total > 0)
            return { text: L.downloading (size (received), size (item.total)), fraction: received / item.total };

        return { text: L.downloading (size (received), ""), fraction: null };
    }

    // The whole job, for the header of update-all and install-all.
    function jobProgress (job)
    {
        const count = job.ids.length;
        const downloading = job.ids.some ((id) => waitsForDownload (job, id));

        if (job.phase === "authorizing" && ! downloading)
            return { text: L.authorizing, fraction: 1 };

        if (job.phase === "installing" && ! downloading)
            return { text: job.kind === "remove" ? L.removing : job.kind === "back" ? L.goingBack : L.jobInstalling (count), fraction: null };

        // Items download side by side: the count of those begun, and how far all have come.
        const begun = job.ids.filter ((id) => has (job.items, id)).length;
        const done = job.ids.reduce ((sum, id) =>
        {
            const item = has (job.items, id) ? job.items[id] : null;
            return sum + (item === null ? 0 : item.phase === "verifying" ? 1 : item.total > 0 ? Math.max (0, item.received) / item.total : 0);
        }, 0);

        return { text: L.jobDownloading (Math.max (1, begun), count), fraction: done / count };
    }

    // The parts that progress events redraw in place, by their data-live name.
    function liveMarkup (name)
    {
        const job = state.job;

        if (job === null)
            return html``;

        const p = name === "job" ? jobProgress (job) : itemProgress (job, name.slice (4));
        const plugin = name === "job" ? null : findPlugin (name.slice (4));
        const measured = plugin !== null ? plugin.name : job.kind === "update-all" ? L.updateAll : L.installAll;
        return html`<span>${p.text}</span>${bar (p.fraction, measured, p.text)}`;
    }

    function paintLive()
    {
        for (const element of root.querySelectorAll ("[data-live]"))
            element.innerHTML = liveMarkup (element.dataset.live).text;

        announce();
    }

    function copiesOf (plugin)
    {
        const c = has (state.copies, plugin.id) && isObject (state.copies[plugin.id]) ? state.copies[plugin.id] : {};
        const list = (key) => Array.isArray (c[key]) ? c[key].filter ((copy) => isObject (copy) && nonEmptyText (copy.place)) : [];
        return { installed: list ("installed"), previous: list ("previous") };
    }

    function whereText (place)
    {
        return has (L.where, place) ? L.where[place] : "";
    }

    // The places the program writes (the distribution's folder is its packages').
    function isOwnPlace (place)
    {
        return place === "user" || place === "system";
    }

    // A button acting on a copy: one for everyone, offered to a person who chose
    // "Only for me", says so on its face (and needs the administrator).
    function copyButton (label, plugin, place, o)
    {
        const face = place === "system" && state.place !== "system" && ! label.endsWith ("…") ? L.forEveryone (label) : label;
        return rowButton (face, plugin, { ...o, place });
    }

    // What a copy can have done to it, besides its update: go back, be removed.
    function copyActions (plugin, copy, copies, disabled)
    {
        const buttons = [];

        if (! isOwnPlace (copy.place))
            return buttons;

        // Only a version other than the one installed is one to go back to.
        const kept = copies.previous.find ((c) => c.place === copy.place);

        if (kept !== undefined && String (kept.version) !== String (copy.version))
            buttons.push (copyButton (L.backTo (kept.version), plugin, copy.place, { kind: "s", action: "go-back", disabled }));

        const remove = copy.place === "system" && state.place !== "system" ? L.forEveryone (L.remove) : L.askRemove;
        buttons.push (copyButton (remove, plugin, copy.place, { kind: "s", action: "remove", disabled }));
        return buttons;
    }

    // The question before a removal, with its two answers, when it is this copy's.
    function removeQuestion (plugin, place)
    {
        const c = state.confirming;

        if (c === null || c.id !== plugin.id || c.place !== place)
            return null;

        const text = L.confirmRemove (plugin.name, whereText (place)) + (place === "system" ? " " + L.everyoneLoses : "");

        // The answers are described by the question, so that it is heard with the focus.
        return {
            st: html`<div class="st pergunta" id="pergunta">${text}</div>`,
            buttons: [ rowButton (L.cancel, plugin, { kind: "s", action: "cancel-remove", place, describedBy: "pergunta" }),
                       rowButton (L.remove, plugin, { kind: "p", action: "remove-confirmed", place, describedBy: "pergunta" }) ]
        };
    }

    function runningLabel (job)
    {
        return job.kind === "update-all" ? L.updating : job.kind === "remove" ? L.removing : job.kind === "back" ? L.goingBack : L.installing;
    }

    function liveStatus (plugin)
    {
        return html`<div class="st job" id="${rowId ("st", plugin)}" data-live="row:${plugin.id}">${liveMarkup ("row:" + plugin.id)}</div>`;
    }

    // The row's line and available version, for a reader on any of its buttons.
    function rowAbout (plugin)
    {
        return html`<span class="leitor" id="${rowId ("sobre", plugin)}">${L.rowAbout (plugin.line_name, plugin.version)}</span>`;
    }

    function pluginRow (plugin)
    {
        const copies = copiesOf (plugin);

        // Any copy outside the chosen place: each copy on a line of its own.
        if (copies.installed.some ((c) => c.place !== state.place))
            return placesRow (plugin, copies);

        const job = state.job;
        const running = job !== null && job.ids.includes (plugin.id);
        const label = running ? runningLabel (job) : "";
        const copy = copies.installed[0];
        const where = copy !== undefined && whereText (copy.place) !== "" ? " · " + whereText (copy.place) : "";
        const disabled = job !== null;
        let st;
        let action;

        if (copy === undefined)
        {
            st = status ("", notInstalledText (plugin), rowId ("st", plugin));
            action = rowButton (running ? label : L.install, plugin, { kind: "p", action: "install", place: state.place, disabled });
        }
        else if (isOld (plugin, copy))
        {
            st = status ("av", L.updateAvailable (plugin.version) + where, rowId ("st", plugin));
            action = rowButton (running ? label : L.update, plugin, { kind: "p", action: "install", place: copy.place, disabled });
        }
        else
        {
            st = status ("ok", L.installed (copy.version) + where, rowId ("st", plugin));
            action = rowButton (L.openManual, plugin, { kind: "s", action: "manual" });
        }

        let buttons = [ ...(copy !== undefined ? copyActions (plugin, copy, copies, disabled) : []), action ];
        const question = copy !== undefined ? removeQuestion (plugin, copy.place) : null;

        if (question !== null)
            [ st, buttons ] = [ question.st, question.buttons ];

        if (running)
            st = liveStatus (plugin);

        return html`<li class="lin"><img src="${picture ("thumb-", plugin.id)}" alt=""><div class="nm"><b>${plugin.name}</b><span>${plugin.description}</span></div>${rowAbout (plugin)}${st}<div class="ac">${buttons}</div></li>`;
    }

    // A row with copies in more than one place (or only elsewhere): the name,
    // then one line per copy in the hosts' order, saying which one they use,
    // with that copy's own actions; and, with no copy in the chosen place, a
    // line offering one there.
    function placesRow (plugin, copies)
    {
        const job = state.job;
        const running = job !== null && job.ids.includes (plugin.id);
        const disabled = job !== null;
        const several = copies.installed.length > 1;

        const line = (st, buttons) => html`<li class="copia">${st}<div class="ac">${buttons}</div></li>`;

        const lines = copies.installed.map ((copy, i) =>
        {
            const old = isOld (plugin, copy);
            const text = [ L.copyLine (copy.version, whereText (copy.place)),
                           several ? (i === 0 ? L.used : L.unused) : "",
                           old ? L.updateAvailable (plugin.version) : "" ].filter ((t) => t !== "").join (" · ");
            const update = ! old || ! isOwnPlace (copy.place) ? []
                         : copy.place === state.place ? [ rowButton (L.update, plugin, { kind: "p", action: "install", place: copy.place, disabled }) ]
                         : [ copyButton (L.updateThere[copy.place], plugin, copy.place, { kind: "s", action: "install", disabled }) ];
            const question = removeQuestion (plugin, copy.place);

            if (question !== null)
                return line (question.st, question.buttons);

            return line (status (old ? "av" : "ok", text), [ ...update, ...copyActions (plugin, copy, copies, disabled) ]);
        });

        if (copyIn (plugin) === undefined)
            lines.push (line (status ("", L.notHere[state.place]),
                              [ rowButton (L.installHere[state.place], plugin, { kind: "p", action: "install", place: state.place, disabled }) ]));

        const loaded = copies.installed[0];
        const top = running ? liveStatus (plugin)
                  : loaded !== undefined && ! isOld (plugin, loaded) ? html`<div class="ac">${rowButton (L.openManual, plugin, { kind: "s", action: "manual" })}</div>` : "";

        return html`<li class="lin lugares"><img src="${picture ("thumb-", plugin.id)}" alt=""><div class="nm"><b>${plugin.name}</b><span>${plugin.description}</span></div>${rowAbout (plugin)}${top}<ul class="copias">${lines}</ul></li>`;
    }

    // The Flatpak DAWs that cannot see the chosen place, said by name.
    function flatpakNotice()
    {
        const blind = state.flatpak.filter ((h) => nonEmptyText (h.name) && h[state.place === "user" ? "user" : "system"] !== true);

        if (blind.length === 0)
            return "";

        const names = blind.map ((h) => h.name).join (", ");

        if (state.place === "user")
            return html`<div class="aviso">${L.flatpakBlindUser (names)}</div>`;

        return html`<div class="aviso">${L.flatpakBlind (names)}${button (L.placeUser, { kind: "s", action: "place", id: "user" })}</div>`;
    }

    // The header's line: the job under way for all, else what is left to do;
    // up to date only when every plugin is installed and current.
    function pluginsHeader()
    {
        const job = state.job;
        const updates = pluginsWithUpdate().length;
        const elsewhere = updatesElsewhere();
        const missing = pluginsNotInstalled().length;
        const missingElsewhere = pluginsNotInstalled().some ((p) => copiesOf (p).installed.length > 0);
        const actions = [];
        let sub = "";

        if (job !== null && job.kind !== "install")
            sub = html`<div class="job" data-live="job">${liveMarkup ("job")}</div>`;
        else if (state.loaded)
            sub = updates === 0 && elsewhere === 0 && missing === 0 ? L.upToDate
                : [ updates > 0 ? L.updates (updates) : "", elsewhere > 0 ? L.updatesThere (elsewhere, whereText (otherPlace())) : "",
                    missing === 0 ? "" : missingElsewhere ? L.notInstalledHere (missing, whereText (state.place)) : L.notInstalled (missing) ]
                  .filter ((t) => t !== "").join (" ");
        else if (state.error === "")
            sub = L.loading;

        // An install can be stopped while archives are still on their way (not while the
        // administrator is asked); what was already handed over is finished.
        const downloading = job !== null && job.ids.some ((id) => job.items[id] === undefined || job.items[id].phase === "downloading");

        if (job !== null && job.kind !== "remove" && job.kind !== "back" && job.phase !== "authorizing" && downloading)
            actions.push (button (L.cancel, { kind: "s", action: "cancel-install", disabled: job.cancelling === true }));

        if (updates > 0)
            actions.push (button (job !== null && job.kind === "update-all" ? L.updating : L.updateAll,
                                  { kind: "p", action: "update-all", disabled: job !== null }));

        if (missing > 0)
            actions.push (button (job !== null && job.kind === "install-all" ? L.installing : L.installAll,
                                  { kind: updates > 0 ? "s" : "p", action: "install-all", disabled: job !== null }));

        if (sub instanceof Markup)
            return html`<div class="topo"><div><h2 tabindex="-1">${L.myPlugins}</h2>${sub}</div><div class="acoes">${actions}</div></div>`;

        return header (L.myPlugins, sub, actions);
    }

    function pluginsScreen()
    {
        const groups = new Map();

        for (const plugin of state.plugins)
        {
            if (! groups.has (plugin.line))
                groups.set (plugin.line, []);

            groups.get (plugin.line).push (plugin);
        }

        const lines = Array.from (groups.values(), (members) =>
            html`<div class="grupo"><h3>${members[0].line_name}</h3><span>${L.nPlugins (members.length)}</span></div><ul class="lista" role="list">${members.map (pluginRow)}</ul>`);

        return html`${pluginsHeader()}${notice()}${flatpakNotice()}${state.loaded ? lines : localCopies()}`;
    }

    // Without the account's list, the copies on this computer: each with its
    // version and place, and nothing offered for it.
    function localCopies()
    {
        const rows = [];

        for (const [id, name] of SHOWCASE_NAMES)
        {
            const entry = state.copies[id];
            const installed = isObject (entry) && Array.isArray (entry.installed) ? entry.installed.filter (isObject) : [];

            for (const copy of installed)
            {
                const where = whereText (copy.place) !== "" ? " · " + whereText (copy.place) : "";
                rows.push (html`<div class="lin"><img src="${picture ("thumb-", id)}" alt=""><div class="nm"><b>${name}</b><span>${has (L.describe, id) ? L.describe[id] : ""}</span></div>${status ("ok", L.installed (String (copy.version)) + where)}<div class="ac"></div></div>`);
            }
        }

        return rows.length === 0 ? "" : html`<div class="grupo"><b>${L.onThisComputer}</b><span>${L.nPlugins (rows.length)}</span></div>${rows}`;
    }

    function subscriptionBox (subscription)
    {
        const s = isObject (subscription) ? subscription : {};
        const parts = s.state === "active" ? [ L.active, L.nextCharge (longDate (s.next_charge)), L.manageSub, "manage-sub" ]
                    : s.state === "ending" ? [ L.canceled, L.until (longDate (s.ends)), L.manageSub, "manage-sub" ]
                    : [ L.noSub, L.subPitch, L.aboutSub, "about-sub" ];

        return html`<div class="cx p"><h3>${L.subscription}</h3><div class="v">${parts[0]}</div><div class="d">${parts[1]}</div><div class="bts">${button (parts[2], { kind: "s", action: parts[3] })}</div></div>`;
    }

    function passwordBox (account)
    {
        if (! state.changingPassword)
        {
            const changed = longDate (account.password_changed_at);

            return html`<div class="cx p"><h3>${L.password}</h3><div class="v">${MASKED_PASSWORD}</div><div class="d">${changed !== "" ? L.changedOn (changed) : ""}</div><div class="bts">${button (L.changePassword, { kind: "s", action: "change-password" })}</div></div>`;
        }

        const fields = [ field (L.currentPassword, { id: "atual", name: "current", type: "password", autocomplete: "current-password" }),
                         field (L.newPassword, { id: "nova", name: "password", type: "password", autocomplete: "new-password",
                                                 faulty: state.error !== message ("wrong_password") }) ];
        const buttons = [ button (L.save, { kind: "p", submit: true }), button (L.cancel, { kind: "s", action: "cancel-password" }) ];

        return html`<div class="cx p"><h3>${L.password}</h3><form data-form="change-password">${fields}<div class="erro" id="erro">${state.error}</div><div class="bts">${buttons}</div></form></div>`;
    }

    function purchaseRow (purchase)
    {
        return html`<li class="lin"><img src="${picture ("thumb-", purchase.id)}" alt=""><div class="nm"><b>${purchase.name}</b><span>${L.boughtOn (longDate (purchase.bought_at))}</span></div>${status ("ok", L.perpetual)}</li>`;
    }

    function accountScreen()
    {
        const account = state.account;
        const signOutButton = [ button (L.signOut, { kind: "s", action: "signout" }) ];

        // Without an account record (a load that failed right after sign-in)
        // only the header is shown, so the person can still sign out.
        // A link that no browser opened is told here, where its button is.
        const linkNotice = state.errorAddress !== "" ? notice() : "";

        if (! isObject (account))
            return html`${header (L.account, state.email, signOutButton)}${state.retry ? notice() : linkNotice}`;

        const purchases = Array.isArray (account.purchases) ? account.purchases.filter (isObject) : [];
        const count = purchases.length === 0 ? L.noPurchases : L.nPlugins (purchases.length);

        return html`${header (L.account, account.email, signOutButton)}${linkNotice}<div class="duas">${subscriptionBox (account.subscription)}${passwordBox (account)}</div><div class="grupo"><h3>${L.purchases}</h3><span>${count}</span></div>${purchases.length > 0 ? html`<ul class="lista" role="list">${purchases.map (purchaseRow)}</ul>` : ""}`;
    }

    function languageSwitch()
    {
        const choice = (id, name) => button (name, { action: "lang", id, current: state.lang === id, pressed: state.lang === id });
        return html`<div class="idioma" role="group" aria-label="${L.language}">${choice ("pt", "Português")}${choice ("en", "English")}</div>`;
    }

    function placeSwitch()
    {
        const choice = (id, name) => button (name, { action: "place", id, current: state.place === id, pressed: state.place === id });
        return html`<div class="escolha" role="group" aria-label="${L.whereToInstall}" aria-describedby="onde-dica">${choice ("system", L.placeSystem)}${choice ("user", L.placeUser)}</div>`;
    }

    function settingsScreen()
    {
        const hint = state.place === "user" ? L.placeUserHint : L.placeSystemHint;

        return html`${header (L.settings, "", [])}<div class="cx"><div class="l"><div class="t"><b>${L.language}</b></div>${languageSwitch()}</div><div class="l"><div class="t"><b>${L.whereToInstall}</b><span id="onde-dica">${hint}</span></div>${placeSwitch()}</div></div>${flatpakNotice()}`;
    }

    //==============================================================================
    // Drawing

    let drawnScreen = null;
    let drawnView = -1;
    let toldScreen = null;

    function screenName()
    {
        return state.view !== "app" ? state.view : `app:${state.tab}:${state.changingPassword}`;
    }

    // What the person is typing: the fields' values, the focused field with
    // its caret, and the submit buttons disabled by a submission.
    function typing()
    {
        const active = document.activeElement;
        const focus = active instanceof HTMLInputElement && root.contains (active) && active.id !== ""
                    ? { id: active.id, start: active.selectionStart, end: active.selectionEnd, direction: active.selectionDirection }
                    : null;

        return {
            fields: Array.from (root.querySelectorAll ("input[id]"), (input) => [ input.id, input.value ]),
            disabled: Array.from (root.querySelectorAll ("form[data-form]"), (form) =>
                [ form.dataset.form, form.querySelector ("[type=submit]")?.disabled === true ]),
            focus
        };
    }

    function restore (kept)
    {
        const input = (id) =>
        {
            const element = document.getElementById (id);
            return element instanceof HTMLInputElement && root.contains (element) ? element : null;
        };

        for (const [id, value] of kept.fields)
            if (input (id) !== null && input (id).value !== value)
                input (id).value = value;

        for (const [name, disabled] of kept.disabled)
        {
            const submit = root.querySelector (`form[data-form="${CSS.escape (name)}"] [type=submit]`);

            if (submit !== null && disabled)
                submit.disabled = true;
        }

        const focused = kept.focus !== null ? input (kept.focus.id) : null;

        if (focused === null)
            return;

        if (document.activeElement !== focused)
            focused.focus();

        // Fields without a caret (e-mail) refuse a selection.
        try
        {
            const same = focused.selectionStart === kept.focus.start && focused.selectionEnd === kept.focus.end;

            if (kept.focus.start !== null && ! same)
                focused.setSelectionRange (kept.focus.start, kept.focus.end, kept.focus.direction || "none");
        }
        catch (e)
        {
        }
    }

    // A new screen starts at its first field, or at its heading.
    function focusFirst()
    {
        let target = null;

        if (state.view === "codigo")
            target = document.getElementById ("c0");
        else if (state.view === "entrar" && state.reset.email !== "")
            target = document.getElementById ("senha");
        else if (state.view === "app")
            target = state.changingPassword ? document.getElementById ("atual") : root.querySelector ("main h2");
        else
            target = root.querySelector (".entrada input");

        if (target !== null)
            target.focus();
    }

    //==============================================================================
    // Focus across redraws: every redraw replaces the controls, so the focused
    // one is found again in the new markup by what it does (data-action and
    // data-id), a field by its id, a form's submit button by its form. A
    // control that is gone or disabled for now (a row's button while an install
    // runs) hands the focus to the screen's heading and takes it back once it
    // is there again, unless the person has moved on meanwhile.

    let wantedFocus = null;
    let heldFocus = null;

    function focusKey (element)
    {
        if (! (element instanceof HTMLElement) || ! root.contains (element))
            return null;

        const control = element.closest ("[data-action]");

        if (control !== null && root.contains (control))
            return { action: control.dataset.action, id: control.dataset.id, place: control.dataset.place };

        if (element.type === "submit" && element.form !== null && element.form.dataset.form !== undefined)
            return { form: element.form.dataset.form };

        if (element.id !== "")
            return { element: element.id };

        return null;
    }

    function findByKey (key)
    {
        if (key.element !== undefined)
        {
            const element = document.getElementById (key.element);
            return element !== null && root.contains (element) ? element : null;
        }

        if (key.form !== undefined)
            return root.querySelector (`form[data-form="${CSS.escape (key.form)}"] [type=submit]`);

        const id = key.id !== undefined ? `[data-id="${CSS.escape (key.id)}"]` : ":not([data-id])";
        const place = key.place !== undefined ? `[data-place="${CSS.escape (key.place)}"]` : "";
        const exact = root.querySelector (`[data-action="${CSS.escape (key.action)}"]${id}${place}`);

        if (exact !== null || key.id === undefined)
            return exact;

        // The same row's button under another action (Install became Open
        // manual), never one that takes the plugin away or back: a second
        // Return must not undo what the first one did.
        const row = Array.from (root.querySelectorAll (`.lin [data-action]${id}`));
        const safe = row.filter ((b) => ! [ "remove", "remove-confirmed", "go-back" ].includes (b.dataset.action));
        return safe.find ((b) => b.dataset.action === "manual") ?? safe[0] ?? null;
    }

    // Puts the focus on a row's control, found by what it does.
    function focusControl (action, { id, place })
    {
        const element = findByKey ({ action, id, place });

        if (focusable (element))
        {
            element.focus();
            wantedFocus = null;
        }
    }

    function focusable (element)
    {
        return element !== null && ! element.disabled && element.getClientRects().length > 0;
    }

    function keepFocus (key, newScreen)
    {
        const element = key !== null ? findByKey (key) : null;

        if (focusable (element))
        {
            element.focus();
            wantedFocus = null;
            return;
        }

        if (key !== null && element !== null && ! newScreen)
        {
            wantedFocus = key;
            focusFirst();
            heldFocus = document.activeElement;
            return;
        }

        wantedFocus = null;
        focusFirst();
    }

    // The control the focus went from while it was away, while the focus is
    // still where it was left.
    function focusToKeep()
    {
        const active = document.activeElement;
        const stayed = wantedFocus !== null && (active === heldFocus || active === document.body || active === null);
        return stayed ? wantedFocus : focusKey (active);
    }

    // Tab and Shift+Tab go round the page: past the last control to the first
    // and back, never out of the page into the window around it.
    document.addEventListener ("keydown", (event) =>
    {
        // WebKitGTK names Shift+Tab (the toolkit's Left Tab) by its code alone.
        const tab = event.key === "Tab" || event.code === "Tab" || event.keyCode === 9;

        if (! tab || event.altKey || event.ctrlKey || event.metaKey)
            return;

        const controls = Array.from (root.querySelectorAll ("button, input, [tabindex='0']")).filter (focusable);

        if (controls.length === 0)
            return;

        const first = controls[0];
        const last = controls[controls.length - 1];
        const active = document.activeElement;
        const outside = ! root.contains (active);

        if (event.shiftKey && (active === first || outside))
        {
            event.preventDefault();
            last.focus();
        }
        else if (! event.shiftKey && (active === last || outside))
        {
            event.preventDefault();
            first.focus();
        }
    });

    //==============================================================================
    // The reading caret. Screen readers that read a page from its caret (Orca
    // 43 in this engine, whose heading and list keys start from the last place
    // the caret moved to) start where the focus is: a control or a heading
    // that takes the focus takes the caret too, at its start. Up and Down move
    // that caret to the next or the previous piece of text and the reader
    // reads it; in a field they stay the field's.

    function isTextField (element)
    {
        return element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement
            || (element instanceof HTMLElement && element.isContentEditable);
    }

    function firstText (element)
    {
        const walker = document.createTreeWalker (element, NodeFilter.SHOW_TEXT,
            { acceptNode: (node) => node.data.trim() !== "" ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP });
        return walker.nextNode();
    }

    function placeCaret (element)
    {
        // Only the screen's own part is text a caret can stand in (the side bar is not).
        if (! (element instanceof HTMLElement) || element.closest (".tela") === null || isTextField (element))
            return false;

        return caretAtStart (element);
    }

    function caretAtStart (element)
    {
        const selection = window.getSelection();

        if (selection === null)
            return false;

        if (selection.rangeCount > 0 && element.contains (selection.anchorNode))
            return true;

        const text = firstText (element);

        if (text === null)
            return false;

        selection.collapse (text, text.data.length - text.data.trimStart().length);
        return true;
    }

    document.addEventListener ("focusin", (event) => placeCaret (event.target));

    // What Up and Down read, in the order of the page: each piece of text that
    // stands on its own (a heading, a line, a notice), a row whole (a caret
    // at the start of a list item reads it by its name: the plugin's name,
    // description, line, versions and status), and each of its buttons.
    function readingPieces()
    {
        const part = root.querySelector (".tela");

        if (part === null)
            return [];

        const pieces = [];
        const walker = document.createTreeWalker (part, NodeFilter.SHOW_TEXT,
            { acceptNode: (node) => node.data.trim() !== "" ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP });

        for (let text = walker.nextNode(); text !== null; text = walker.nextNode())
        {
            if (text.parentElement.closest ("[aria-hidden='true']") !== null)
                continue;

            const button = text.parentElement.closest ("button");
            const row = text.parentElement.closest ("li");
            let block = button ?? row ?? text.parentElement;

            while (block !== part && block !== button && block !== row && getComputedStyle (block).display.startsWith ("inline"))
                block = block.parentElement;

            // A plain piece beside a heading (a product line's count) goes with
            // it: the reader hears nothing of a caret there.
            const beside = [ "SPAN", "DIV" ].includes (block.tagName) && block !== row && block.parentElement !== part
                        && block.parentElement.querySelector (":scope > h1, :scope > h2, :scope > h3") !== null;

            if (beside || pieces.some ((p) => p.block === block))
                continue;

            const lead = text.data.length - text.data.trimStart().length;
            pieces.push ({ block, at: block === row ? [ row, 0 ] : [ text, lead ] });
        }

        return pieces;
    }

    let readAt = null;

    document.addEventListener ("keydown", (event) =>
    {
        const up = event.key === "ArrowUp";

        if ((! up && event.key !== "ArrowDown") || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey
             || isTextField (document.activeElement))
            return;

        const selection = window.getSelection();
        const pieces = readingPieces();

        if (selection === null || pieces.length === 0)
            return;

        // The piece the caret is in (the innermost: a row's button rather than
        // its row), else the caret's place among them.
        const here = selection.rangeCount > 0 && root.contains (selection.anchorNode) ? selection.getRangeAt (0) : null;
        let at = -1;

        if (here !== null)
            pieces.forEach ((p, i) => { if (p.block.contains (here.startContainer)) at = i; });

        // The piece the arrows went to last, while the caret is where they
        // left it (the engine may tell a row's start as the end of the line before).
        if (readAt !== null && selection.anchorNode === readAt.node && selection.anchorOffset === readAt.offset
            && pieces.some ((p) => p.block === readAt.block))
            at = pieces.findIndex ((p) => p.block === readAt.block);

        // A caret just before an element (a reader puts it at a list's start)
        // is at the first piece inside it.
        if (here !== null && at < 0 && here.startContainer.nodeType === Node.ELEMENT_NODE)
        {
            const node = here.startContainer.childNodes[here.startOffset];

            if (node !== undefined)
                at = pieces.findIndex ((p) => node.contains (p.block));
        }

        const after = (p) => here === null || here.comparePoint (p.at[0], p.at[1]) > 0;
        const next = at >= 0 ? pieces[up ? at - 1 : at + 1]
                   : up ? pieces.filter ((p) => ! after (p)).pop() : pieces.find (after);

        // Past the first or the last piece the arrows scroll as they always do.
        if (next === undefined)
            return;

        // A button takes the focus (a caret cannot stand in it), and the
        // reader says it with its row.
        event.preventDefault();

        if (next.block.tagName === "BUTTON" && focusable (next.block))
            next.block.focus();
        else
            selection.collapse (next.at[0], next.at[1]);

        readAt = { block: next.block, node: selection.anchorNode, offset: selection.anchorOffset };

        next.block.scrollIntoView ({ block: "nearest" });
    });

    //==============================================================================
    // Announcements: two regions outside the redrawn root, there from the
    // start, so that screen readers follow them: the job's line (status) and
    // the error of the screen (alert).

    //
    // Readers that follow no live region in this engine (Orca 43 with
    // WebKitGTK) hear the same lines once through the program's own
    // accessible (native announce), and a new screen's name with them.

    const statusRegion = document.getElementById ("anuncio");
    const alertRegion = document.getElementById ("alerta");
    let announcedError = "";

    // The lines go a moment after the redraw that brought them, in order: a
    // reader busy with the redraw's flood of changes drops what comes in it.
    const readerLines = [];
    let readerTimer = null;

    function tellReader (text)
    {
        if (text === "" || native === undefined || typeof native.announce !== "function")
            return;

        readerLines.push (text);

        if (readerTimer === null)
            readerTimer = setTimeout (() =>
            {
                readerTimer = null;

                for (const line of readerLines.splice (0))
                    native.announce (line);
            }, 400);
    }

    function say (region, text)
    {
        if (region !== null && region.textContent !== text)
        {
            region.textContent = text;
            tellReader (text);
        }
    }

    function announce()
    {
        const job = state.job;
        let line = "";

        if (job !== null)
            line = jobProgress (job).text;
        else if (state.view === "app" && state.tab === "plugins" && state.loaded)
            line = root.querySelector (".topo p")?.textContent ?? "";

        // The byte counts change ten times a second: only the phase is told.
        say (statusRegion, line);

        const error = [ state.error, state.errorFile, state.errorAddress ].filter ((t) => t !== "").join (" ");

        if (error !== announcedError)
        {
            announcedError = error;
            say (alertRegion, error);
        }
    }

    // Brings the drawn page to the markup, leaving every element that did not
    // change in place: the focused control, the caret and what a screen reader
    // holds on to live on through a redraw (a replaced object is dead to the
    // reader, which then loses its place). keepValues: fields keep what is
    // typed in them rather than the markup's value.
    function draw (markup, keepValues)
    {
        window.morphdom (root, `<div>${markup}</div>`, {
            childrenOnly: true,
            onBeforeElUpdated (from, to)
            {
                if (from instanceof HTMLInputElement)
                {
                    if (keepValues && to instanceof HTMLInputElement && from.id === to.id)
                        to.value = from.value;

                    return true;
                }

                // The same markup is left alone, unless it holds fields that
                // start anew (the markup does not tell what is typed in them).
                return ! from.isEqualNode (to) || (! keepValues && from.querySelector ("input") !== null);
            }
        });
    }

    // Draws the whole screen from the state. A redraw of the view already
    // shown keeps what the person is typing there; a new view, or
    // { fresh: true } (the answer of the view's own form), starts its fields
    // anew from the state.
    function render (options = {})
    {
        const views = { entrar: signInView, email: emailView, codigo: codeView, senha: passwordView, app: appView };
        const screen = screenName();
        const same = screen === drawnScreen && viewSerial === drawnView;
        const kept = same && options.fresh !== true ? typing() : null;
        const focus = options.fresh === true ? null : focusToKeep();
        const sameView = drawnScreen !== null && state.view === drawnScreen.split (":")[0];

        draw ((has (views, state.view) ? views[state.view] : signInView)().text, kept !== null);
        drawnScreen = screen;
        drawnView = viewSerial;

        if (kept !== null)
            restore (kept);

        if (kept === null || kept.focus === null)
            keepFocus (sameView ? focus : null, ! same);

        // With the focus outside the screen's part (on a tab of the side bar),
        // the caret goes to the start of a new screen.
        const part = root.querySelector (".tela");

        if (! placeCaret (document.activeElement) && ! isTextField (document.activeElement) && part !== null)
            caretAtStart (part);

        if (screen !== toldScreen)
        {
            toldScreen = screen;
            tellReader (root.querySelector ("h1, main h2")?.textContent ?? "");
        }

        announce();
    }

    //==============================================================================
    // Forms: each handler gets the form and the ticket of its submission.

    function codeBoxes (container)
    {
        return Array.from (container.querySelectorAll ("input[data-code]"))
                    .sort ((a, b) => Number (a.dataset.code) - Number (b.dataset.code));
    }

    const forms =
    {
        async login (form, t)
        {
            const f = formData (form);
            state.reset.email = f.email || "";

            const r = await api ("POST", "/v1/auth/login", { email: f.email || "", password: f.password || "" });

            if (! sameView (t))
                return;

            if (r.ok && has (r.data, "token") && nonEmptyText (r.data.token))
                return enter (r.data);

            state.error = message (r.ok ? "server_error" : r.error);
            render ({ fresh: true });
        },

        async start (form, t)
        {
            state.reset.email = (formData (form).email || "").trim();

            const r = await api ("POST", "/v1/auth/start", { email: state.reset.email });

            if (! sameView (t))
                return;

            if (r.ok)
                moveTo ({ view: "codigo" });
            else
                state.error = message (r.error);

            render ({ fresh: true });
        },

        async verify (form, t)
        {
            const code = codeBoxes (form).map ((box) => box.value).join ("");
            const r = await api ("POST", "/v1/auth/verify", { email: state.reset.email, code });

            if (! sameView (t))
                return;

            if (r.ok && has (r.data, "reset_token") && nonEmptyText (r.data.reset_token))
            {
                state.reset.token = r.data.reset_token;
                moveTo ({ view: "senha" });
            }
            else
            {
                state.error = message (r.ok ? "server_error" : r.error);
            }

            render ({ fresh: true });
        },

        async password (form, t)
        {
            const f = formData (form);

            if (f.password !== f.again)
            {
                state.error = L.mismatch;
                render ({ fresh: true });
                return;
            }

            const r = await api ("POST", "/v1/auth/password", { reset_token: state.reset.token, password: f.password });

            if (! sameView (t))
                return;

            if (r.ok && has (r.data, "token") && nonEmptyText (r.data.token))
                return enter (r.data);

            const code = r.ok ? "server_error" : r.error;

            if (code === "invalid_token")
                moveTo ({ view: "email" });

            state.error = message (code);
            render ({ fresh: true });
        },

        async "change-password" (form, t)
        {
            const f = formData (form);
            const r = await api ("POST", "/v1/account/password", { current: f.current || "", password: f.password || "" });

            // A refused token has already signed out, without a text.
            if (! sameView (t))
                return;

            if (! r.ok)
            {
                state.error = message (r.error);
                render ({ fresh: true });
                return;
            }

            moveTo ({ changingPassword: false });
            const closed = ticket();
            await loadApp();

            if (sameView (closed))
                render();
        }
    };

    // The busy guard: one submission at a time per view. An exception ends
    // the submission like a failed request, so its button comes back.
    async function withBusy (name, form)
    {
        const t = ticket();
        const screen = screenName();
        state.busy = t;
        clearError();

        try
        {
            await forms[name] (form, t);
        }
        catch (e)
        {
            failed (t, screen, { fresh: true });
        }
        finally
        {
            if (state.busy === t)
                state.busy = null;
        }
    }

    // An action that threw: the general text on the screen it started on, if
    // that is still the one shown.
    function failed (t, screen, redraw)
    {
        if (state.busy === t)
            state.busy = null;

        if (! sameView (t) && screenName() !== screen)
            return;

        state.error = L.fallback;
        render (redraw);
    }

    //==============================================================================
    // Actions

    async function changeLanguage (lang)
    {
        const t = ticket();

        setLang (lang);
        clearError();
        render();

        if (typeof native.setLanguage === "function")
            await native.setLanguage (lang);

        await loadShowcaseList();

        if (isObject (state.showcase))
        {
            const same = state.showcaseList.find ((s) => s.id === state.showcase.id);

            if (same !== undefined)
                state.showcase = same;
        }

        if (state.view === "app" && sameSession (t))
            await loadApp();

        if (sameView (t))
            render();
    }

    function openLink (name)
    {
        if (has (state.links, name) && nonEmptyText (state.links[name]))
            return native.openUrl (state.links[name]);
    }

    const actions =
    {
        first()
        {
            state.reset.forgot = false;
            moveTo ({ view: "email" });
            render();
        },

        forgot()
        {
            state.reset.forgot = true;
            moveTo ({ view: "email" });
            render();
        },

        back()
        {
            moveTo ({ view: "entrar" });
            render();
        },

        "change-email"()
        {
            moveTo ({ view: "email" });
            render();
        },

        async resend()
        {
            const t = ticket();
            await api ("POST", "/v1/auth/start", { email: state.reset.email });

            if (! sameView (t))
                return;

            state.error = L.resent;
            render();
        },

        async tab (button)
        {
            const tab = button.dataset.id;

            if (tab !== state.tab || state.changingPassword)
                moveTo ({ tab, changingPassword: false });
            else
                clearError();

            render();

            const t = ticket();
            const code = await loadApp();

            if (! sameView (t))
                return;

            // A failed reload is silent while there is a list to show.
            if (code !== "" && ! state.loaded)
                failedLoad (code);

            if (code === "" || ! state.loaded)
                render();
        },

        install (button)
        {
            const plugin = findPlugin (button.dataset.id);

            if (plugin !== null)
                return install ("install", [ plugin ], button.dataset.place);
        },

        // A removal asks first, with the focus on the answer that keeps the plugin.
        remove (button)
        {
            if (findPlugin (button.dataset.id) === null || state.job !== null)
                return;

            state.confirming = { id: button.dataset.id, place: button.dataset.place };
            render();
            focusControl ("cancel-remove", state.confirming);
        },

        "cancel-remove" (button)
        {
            state.confirming = null;
            render();
            focusControl ("remove", { id: button.dataset.id, place: button.dataset.place });
        },

        "remove-confirmed" (button)
        {
            const plugin = findPlugin (button.dataset.id);
            state.confirming = null;

            if (plugin !== null)
                return runJob ("remove", [ plugin ], () => native.remove ([ plugin.id ], button.dataset.place));
        },

        "go-back" (button)
        {
            const plugin = findPlugin (button.dataset.id);

            if (plugin !== null)
                return runJob ("back", [ plugin ], () => native.back ([ plugin.id ], button.dataset.place));
        },

        place (button)
        {
            const place = button.dataset.id === "user" ? "user" : "system";

            if (place === state.place && ! state.errorOffer)
                return;

            state.place = place;
            clearError();

            if (typeof native.setPlace === "function")
                native.setPlace (place);

            render();
        },

        "update-all"()
        {
            return install ("update-all", pluginsWithUpdate());
        },

        "install-all"()
        {
            return install ("install-all", pluginsNotInstalled());
        },

        "cancel-install"()
        {
            if (state.job === null || typeof native.cancelInstall !== "function")
                return;

            state.job.cancelling = true;
            render();
            return native.cancelInstall();
        },

        async retry()
        {
            const t = ticket();
            clearError();
            render();

            const code = await loadApp();

            if (! sameView (t))
                return;

            if (code !== "")
                failedLoad (code);

            render();
        },

        "show-folder" (button)
        {
            if (typeof native.showManualFolder === "function")
                return native.showManualFolder (button.dataset.id);
        },

        async manual (button)
        {
            const plugin = findPlugin (button.dataset.id);

            if (plugin === null)
                return;

            const t = ticket();
            const r = await native.openManual (plugin.line);

            if (! sameView (t))
                return;

            if (isObject (r) && r.ok === true)
                clearError();
            else
                state.error = message ("manual_unavailable");

            render();
        },

        "change-password"()
        {
            moveTo ({ changingPassword: true });
            render();
        },

        "cancel-password"()
        {
            moveTo ({ changingPassword: false });
            render();

            // Back where the form was opened, on a control that speaks.
            root.querySelector ('[data-action="change-password"]')?.focus();
        },

        "manage-sub"()
        {
            return openLink ("manage_subscription");
        },

        "about-sub"()
        {
            return openLink ("subscription");
        },

        signout()
        {
            return signOut (true);
        },

        lang (button)
        {
            const lang = button.dataset.id === "en" ? "en" : "pt";

            if (lang !== state.lang)
                return changeLanguage (lang);
        }
    };

    //==============================================================================
    // Events, all on the root so that they survive every redraw

    // Runs an action; an exception in it, at once or later, is caught here.
    function dispatch (action, element)
    {
        const t = ticket();
        const screen = screenName();

        try
        {
            const done = action (element);

            if (done instanceof Promise)
                done.catch (() => failed (t, screen, {}));
        }
        catch (e)
        {
            failed (t, screen, {});
        }
    }

    root.addEventListener ("click", (event) =>
    {
        const element = event.target instanceof Element ? event.target.closest ("[data-action]") : null;

        if (element === null || ! root.contains (element))
            return;

        const name = element.getAttribute ("data-action");

        if (has (actions, name))
            dispatch (actions[name], element);
    });

    root.addEventListener ("submit", (event) =>
    {
        event.preventDefault();

        const form = event.target;
        const name = form.getAttribute ("data-form");

        if (! has (forms, name) || (state.busy !== null && sameView (state.busy)))
            return;

        const submit = form.querySelector ("[type=submit]");

        if (submit !== null)
            submit.disabled = true;

        withBusy (name, form);
    });

    function codeIndex (target)
    {
        return target instanceof HTMLInputElement && target.hasAttribute ("data-code") ? Number (target.dataset.code) : -1;
    }

    root.addEventListener ("input", (event) =>
    {
        const index = codeIndex (event.target);

        if (index < 0)
            return;

        const box = event.target;
        box.value = box.value.replace (/[^0-9]/g, "").slice (-1);

        if (box.value !== "" && index < 5)
        {
            const next = document.getElementById ("c" + (index + 1));

            if (next !== null)
                next.focus();
        }
    });

    // Escape answers a removal's question with Cancel.
    root.addEventListener ("keydown", (event) =>
    {
        if (event.key !== "Escape" || state.confirming === null)
            return;

        event.preventDefault();
        const asked = state.confirming;
        state.confirming = null;
        render();
        focusControl ("remove", asked);
    });

    root.addEventListener ("keydown", (event) =>
    {
        const index = codeIndex (event.target);

        if (index <= 0 || event.key !== "Backspace" || event.target.value !== "")
            return;

        const previous = document.getElementById ("c" + (index - 1));

        if (previous !== null)
            previous.focus();
    });

    root.addEventListener ("paste", (event) =>
    {
        const index = codeIndex (event.target);

        if (index < 0 || ! event.clipboardData)
            return;

        const digits = event.clipboardData.getData ("text").replace (/[^0-9]/g, "").slice (0, 6);

        if (digits === "")
            return;

        event.preventDefault();

        const boxes = codeBoxes (event.target.form || root);
        boxes.forEach ((box, i) => { box.value = i < digits.length ? digits[i] : ""; });

        const focus = boxes[Math.min (digits.length, boxes.length - 1)];

        if (focus !== undefined)
            focus.focus();
    });

    //==============================================================================
    // Start-up

    async function start()
    {
        const config = await native.config();
        const c = isObject (config) ? config : {};
        window.kestruneLook?.take (c);

        state.api = nonEmptyText (c.api) ? c.api : "";
        state.appVersion = c.version === null || c.version === undefined ? "" : String (c.version);
        state.links = isObject (c.links) ? c.links : {};
        state.fixedShowcase = nonEmptyText (c.showcase) ? c.showcase : null;
        state.place = c.place === "user" ? "user" : "system";

        if (typeof c.deadline === "number" && c.deadline > 0)
            state.deadline = c.deadline;

        setLang (languageOf (c.lang));

        if (typeof native.on === "function")
        {
            native.on ("installProgress", takeProgress);
            native.on ("manualOpenFailed", takeManualFailure);
            native.on ("linkOpenFailed", takeLinkFailure);
        }

        // The showcase fills in when it comes; nothing waits for it.
        loadShowcaseList().then (() =>
        {
            if (state.showcase !== null)
                return;

            pickShowcase();

            if (state.view !== "app")
                paintShowcase();
        });

        const token = await native.getToken();
        state.token = nonEmptyText (token) ? token : null;
        const t = ticket();

        // The screen is drawn first; the data fill in. Without a connection
        // the session is kept and the notice offers to try again; a refused
        // token has signed out by the time the load answers.
        state.view = state.token !== null ? "app" : "entrar";
        state.tab = "plugins";
        render();

        if (state.token === null)
            return;

        const code = await loadApp();

        if (! sameView (t) || state.view !== "app")
            return;

        if (code !== "")
            failedLoad (code);

        render();
    }

    start();
})();
