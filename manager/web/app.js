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
            openManual: "Abrir manual",
            nPlugins: (n) => n === 1 ? "1 plugin" : `${n} plugins`,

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
                plugin_in_use: "Não foi possível instalar porque o plugin está em uso. Feche os programas de áudio e tente de novo.",
                permission_refused: "A instalação precisa da sua autorização. Tente de novo e autorize quando o computador pedir.",
                install_failed: "Não foi possível instalar. Tente de novo.",
                manual_unavailable: "Não foi possível abrir o manual. Verifique a conexão com a internet e tente de novo."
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
            openManual: "Open manual",
            nPlugins: (n) => n === 1 ? "1 plugin" : `${n} plugins`,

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
                plugin_in_use: "Installation failed because the plugin is in use. Quit your audio applications and try again.",
                permission_refused: "Installation needs your permission. Try again and approve when your computer asks.",
                install_failed: "Installation failed. Try again.",
                manual_unavailable: "The manual could not be opened. Check your internet connection and try again."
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
        installed: {},
        account: null,
        reset: { email: "", token: "", forgot: false },
        error: "",
        busy: false,
        changingPassword: false,
        lang: "pt"
    };

    const native = window.kestruneNative;
    const root = document.getElementById ("app");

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

    // Picture names are built from ids the server sends; encoding keeps any
    // odd id inside the img folder.
    function picture (prefix, id)
    {
        return esc ("img/" + prefix + encodeURIComponent (String (id === null || id === undefined ? "" : id)) + ".jpg");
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

    function hasUpdate (plugin)
    {
        if (! has (state.installed, plugin.id))
            return false;

        const installed = state.installed[plugin.id];

        if (installed === null || installed === undefined || String (installed) === "")
            return false;

        return String (installed) !== String (plugin.version);
    }

    function pluginsWithUpdate()
    {
        return state.plugins.filter (hasUpdate);
    }

    function findPlugin (id)
    {
        return state.plugins.find ((p) => p.id === id) || null;
    }

    //==============================================================================
    // Account server

    async function api (method, path, body)
    {
        const headers = { "content-type": "application/json", "accept-language": state.lang };

        if (nonEmptyText (state.token))
            headers.authorization = "Bearer " + state.token;

        let response;
        let text;

        try
        {
            response = await fetch (state.api + path,
                                    { method, headers, body: body === undefined ? undefined : JSON.stringify (body) });
            text = await response.text();
        }
        catch (e)
        {
            return { ok: false, error: "network" };
        }

        let data = null;

        try
        {
            data = text === "" ? null : JSON.parse (text);
        }
        catch (e)
        {
            data = null;
        }

        if (response.status === 401 && nonEmptyText (state.token) && path !== "/v1/auth/login")
        {
            await signOut (false);
            return { ok: false, error: "unauthorized" };
        }

        if (response.status >= 200 && response.status <= 299)
            return { ok: true, data };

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

    async function loadApp()
    {
        const [plugins, account] = await Promise.all ([ api ("GET", "/v1/plugins"), api ("GET", "/v1/account") ]);

        if (! plugins.ok || ! account.ok)
            return false;

        if (! has (plugins.data, "plugins") || ! Array.isArray (plugins.data.plugins) || ! isObject (account.data))
            return false;

        state.plugins = plugins.data.plugins.filter (isObject);
        state.account = account.data;
        state.email = account.data.email;

        const installed = await native.installed();
        state.installed = isObject (installed) ? installed : {};
        return true;
    }

    async function enter (session)
    {
        state.token = session.token;
        await native.setToken (state.token);

        state.error = "";
        state.view = "app";
        await loadApp();

        state.tab = "plugins";
        render();
    }

    async function signOut (tellServer)
    {
        if (tellServer && nonEmptyText (state.token))
            await api ("POST", "/v1/auth/logout");

        // Forgotten before anything is awaited, so that other requests
        // answered with 401 at the same time see no token.
        state.token = null;
        await native.setToken (null);

        state.view = "entrar";
        state.error = "";
        state.changingPassword = false;
        pickShowcase();
        render();
    }

    async function install (list)
    {
        state.error = "";

        const items = list.map ((p) => ({ plugin: p.id, version: p.version }));
        const answer = await native.install (items);

        const installed = await native.installed();
        state.installed = isObject (installed) ? installed : {};

        if (isObject (answer) && answer.ok === true)
            return;

        const code = isObject (answer) ? answer.error : undefined;

        if (code === "unauthorized")
        {
            await signOut (false);
            return;
        }

        state.error = message (code);
    }

    //==============================================================================
    // Markup: sign-in views

    function logo()
    {
        return `<img class="marca" src="img/assinatura.svg" alt="${esc (LOGO_ALT)}">`;
    }

    function steps (current)
    {
        return `<div class="passos">`
             + L.steps.map ((name, i) => i === current ? `<b>${name}</b>` : `<span>${name}</span>`).join ("<u></u>")
             + `</div>`;
    }

    function field (label, input)
    {
        return `<div class="campo"><label for="${input.id}">${label}</label>`
             + `<input id="${input.id}" name="${input.name}" type="${input.type}" autocomplete="${input.autocomplete}"`
             + (input.value !== undefined ? ` value="${esc (input.value)}"` : "")
             + `></div>`;
    }

    function emailField()
    {
        return field (L.email, { id: "email", name: "email", type: "email", autocomplete: "username", value: state.reset.email });
    }

    function codeField()
    {
        let boxes = "";

        for (let i = 0; i < 6; ++i)
            boxes += `<input id="c${i}" data-code="${i}" inputmode="numeric" maxlength="1" autocomplete="off" aria-label="${L.codeDigit (i + 1)}">`;

        return `<div class="campo"><label for="c0">${L.code}</label><div class="codigo">${boxes}</div></div>`;
    }

    function signInFrame (parts)
    {
        return `<div class="entrada">`
             + logo()
             + (parts.step !== undefined ? steps (parts.step) : "")
             + `<h1>${parts.heading}</h1>`
             + `<p class="sub">${parts.sub}</p>`
             + `<form data-form="${parts.form}">${parts.fields}<button class="bt p" type="submit">${parts.submit}</button></form>`
             + `<div class="erro" role="alert">${esc (state.error)}</div>`
             + (parts.links !== undefined ? `<div class="links">${parts.links}</div>` : "")
             + `</div>`
             + showcasePanel();
    }

    function linkButton (action, label)
    {
        return `<button type="button" data-action="${action}">${label}</button>`;
    }

    function signInView()
    {
        return signInFrame ({
            heading: L.signIn,
            sub: L.signInSub,
            form: "login",
            fields: emailField()
                  + field (L.password, { id: "senha", name: "password", type: "password", autocomplete: "current-password" }),
            submit: L.signIn,
            links: linkButton ("first", L.firstAccess) + linkButton ("forgot", L.forgot)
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
            links: linkButton ("back", L.backToSignIn) + "<span></span>"
        });
    }

    function codeView()
    {
        return signInFrame ({
            step: 1,
            heading: L.enterCode,
            sub: L.codeSent (esc (state.reset.email)),
            form: "verify",
            fields: codeField(),
            submit: L.next,
            links: linkButton ("resend", L.resend) + linkButton ("change-email", L.changeEmail)
        });
    }

    function passwordView()
    {
        return signInFrame ({
            step: 2,
            heading: L.createPassword,
            sub: L.passwordRule,
            form: "password",
            fields: field (L.newPassword, { id: "nova", name: "password", type: "password", autocomplete: "new-password" })
                  + field (L.repeatPassword, { id: "nova2", name: "again", type: "password", autocomplete: "new-password" }),
            submit: L.saveAndEnter
        });
    }

    function showcasePanel()
    {
        const s = state.showcase;

        if (! isObject (s))
            return `<div class="vitrine"></div>`;

        return `<div class="vitrine"><img src="${picture ("vitrine-", s.id)}" alt="">`
             + `<div class="nome"><b>${esc (s.name)}</b><span>${esc (s.description)}</span></div></div>`;
    }

    //==============================================================================
    // Markup: application view

    function appView()
    {
        const updates = pluginsWithUpdate().length;
        const tabButton = (id, label, extra) =>
            `<button type="button" data-action="tab" data-id="${id}"${state.tab === id ? ` class="at"` : ""}>${label}${extra}</button>`;

        const screen = state.tab === "plugins" ? pluginsScreen()
                     : state.tab === "ajustes" ? settingsScreen()
                     : accountScreen();

        return `<aside class="lado">`
             + logo()
             + `<nav class="nav">`
             + tabButton ("plugins", L.myPlugins, updates > 0 ? `<em>${updates}</em>` : "")
             + tabButton ("conta", L.account, "")
             + tabButton ("ajustes", L.settings, "")
             + `</nav>`
             + `<div class="pe"><b>${esc (state.email)}</b>${PRODUCT} ${esc (state.appVersion)}</div>`
             + `</aside>`
             + `<main class="cont">${screen}</main>`;
    }

    function header (title, sub, button)
    {
        return `<div class="topo"><div><h2>${title}</h2>${sub !== "" ? `<p>${sub}</p>` : ""}</div>${button}</div>`;
    }

    function status (modifier, text)
    {
        return `<div class="st${modifier !== "" ? " " + modifier : ""}"><u></u><span>${text}</span></div>`;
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

    function pluginRow (plugin)
    {
        const id = esc (plugin.id);
        const installed = has (state.installed, plugin.id) ? state.installed[plugin.id] : null;
        let st;
        let button;

        if (installed === null || installed === undefined || String (installed) === "")
        {
            st = status ("", notInstalledText (plugin));
            button = `<button type="button" class="bt p" data-action="install" data-id="${id}">${L.install}</button>`;
        }
        else if (hasUpdate (plugin))
        {
            st = status ("av", L.updateAvailable (esc (plugin.version)));
            button = `<button type="button" class="bt p" data-action="install" data-id="${id}">${L.update}</button>`;
        }
        else
        {
            st = status ("ok", L.installed (esc (installed)));
            button = `<button type="button" class="bt s" data-action="manual" data-id="${id}">${L.openManual}</button>`;
        }

        return `<div class="lin"><img src="${picture ("thumb-", plugin.id)}" alt="">`
             + `<div class="nm"><b>${esc (plugin.name)}</b><span>${esc (plugin.description)}</span></div>`
             + st
             + `<div class="ac">${button}</div></div>`;
    }

    function pluginsScreen()
    {
        const updates = pluginsWithUpdate().length;
        const groups = new Map();

        for (const plugin of state.plugins)
        {
            if (! groups.has (plugin.line))
                groups.set (plugin.line, []);

            groups.get (plugin.line).push (plugin);
        }

        let html = header (L.myPlugins,
                           updates > 0 ? L.updates (updates) : L.upToDate,
                           updates > 0 ? `<button type="button" class="bt p" data-action="update-all">${L.updateAll}</button>` : "");

        if (state.error !== "")
            html += `<div class="aviso" role="alert">${esc (state.error)}</div>`;

        for (const members of groups.values())
        {
            html += `<div class="grupo"><b>${esc (members[0].line_name)}</b><span>${L.nPlugins (members.length)}</span></div>`;
            html += members.map (pluginRow).join ("");
        }

        return html;
    }

    function subscriptionBox (subscription)
    {
        const s = isObject (subscription) ? subscription : {};
        const button = (action, label) => `<div class="bts"><button type="button" class="bt s" data-action="${action}">${label}</button></div>`;
        let parts;

        if (s.state === "active")
            parts = [ L.active, L.nextCharge (esc (longDate (s.next_charge))), button ("manage-sub", L.manageSub) ];
        else if (s.state === "ending")
            parts = [ L.canceled, L.until (esc (longDate (s.ends))), button ("manage-sub", L.manageSub) ];
        else
            parts = [ L.noSub, L.subPitch, button ("about-sub", L.aboutSub) ];

        return `<div class="cx p"><h3>${L.subscription}</h3><div class="v">${parts[0]}</div><div class="d">${parts[1]}</div>${parts[2]}</div>`;
    }

    function passwordBox (account)
    {
        if (! state.changingPassword)
        {
            const changed = longDate (account.password_changed_at);

            return `<div class="cx p"><h3>${L.password}</h3><div class="v">${MASKED_PASSWORD}</div>`
                 + `<div class="d">${changed !== "" ? L.changedOn (esc (changed)) : ""}</div>`
                 + `<div class="bts"><button type="button" class="bt s" data-action="change-password">${L.changePassword}</button></div></div>`;
        }

        return `<div class="cx p"><h3>${L.password}</h3><form data-form="change-password">`
             + field (L.currentPassword, { id: "atual", name: "current", type: "password", autocomplete: "current-password" })
             + field (L.newPassword, { id: "nova", name: "password", type: "password", autocomplete: "new-password" })
             + `<div class="erro" role="alert">${esc (state.error)}</div>`
             + `<div class="bts"><button type="submit" class="bt p">${L.save}</button>`
             + `<button type="button" class="bt s" data-action="cancel-password">${L.cancel}</button></div>`
             + `</form></div>`;
    }

    function purchaseRow (purchase)
    {
        return `<div class="lin"><img src="${picture ("thumb-", purchase.id)}" alt="">`
             + `<div class="nm"><b>${esc (purchase.name)}</b><span>${L.boughtOn (esc (longDate (purchase.bought_at)))}</span></div>`
             + status ("ok", L.perpetual)
             + `</div>`;
    }

    function accountScreen()
    {
        const account = state.account;
        const signOutButton = `<button type="button" class="bt s" data-action="signout">${L.signOut}</button>`;

        // Without an account record (a load that failed right after sign-in)
        // only the header is shown, so the person can still sign out.
        if (! isObject (account))
            return header (L.account, esc (state.email), signOutButton);

        const purchases = Array.isArray (account.purchases) ? account.purchases.filter (isObject) : [];

        return header (L.account, esc (account.email), signOutButton)
             + `<div class="duas">${subscriptionBox (account.subscription)}${passwordBox (account)}</div>`
             + `<div class="grupo"><b>${L.purchases}</b><span>${purchases.length === 0 ? L.noPurchases : L.nPlugins (purchases.length)}</span></div>`
             + purchases.map (purchaseRow).join ("");
    }

    function languageSwitch()
    {
        const button = (id, name) =>
            `<button type="button" data-action="lang" data-id="${id}"${state.lang === id ? ` class="at"` : ""} aria-pressed="${state.lang === id}">${name}</button>`;

        return `<div class="idioma" role="group" aria-label="${L.language}">${button ("pt", "Português")}${button ("en", "English")}</div>`;
    }

    function settingsScreen()
    {
        return header (L.settings, "", "")
             + `<div class="cx"><div class="l"><div class="t"><b>${L.language}</b></div>${languageSwitch()}</div></div>`;
    }

    //==============================================================================
    // Drawing

    function render()
    {
        const views = { entrar: signInView, email: emailView, codigo: codeView, senha: passwordView, app: appView };
        root.innerHTML = (has (views, state.view) ? views[state.view] : signInView)();

        let target = null;

        if (state.view === "codigo")
            target = document.getElementById ("c0");
        else if (state.view === "entrar" && state.reset.email !== "")
            target = document.getElementById ("senha");
        else
            target = root.querySelector (".entrada input");

        if (target !== null)
            target.focus();
    }

    //==============================================================================
    // Forms

    function codeBoxes (container)
    {
        return Array.from (container.querySelectorAll ("input[data-code]"))
                    .sort ((a, b) => Number (a.dataset.code) - Number (b.dataset.code));
    }

    const forms =
    {
        async login (form)
        {
            const f = formData (form);
            state.reset.email = f.email || "";

            const r = await api ("POST", "/v1/auth/login", { email: f.email || "", password: f.password || "" });

            if (r.ok && has (r.data, "token") && nonEmptyText (r.data.token))
                return enter (r.data);

            state.error = message (r.ok ? "server_error" : r.error);
            render();
        },

        async start (form)
        {
            state.reset.email = (formData (form).email || "").trim();

            const r = await api ("POST", "/v1/auth/start", { email: state.reset.email });

            if (r.ok)
                state.view = "codigo";
            else
                state.error = message (r.error);

            render();
        },

        async verify (form)
        {
            const code = codeBoxes (form).map ((box) => box.value).join ("");
            const r = await api ("POST", "/v1/auth/verify", { email: state.reset.email, code });

            if (r.ok && has (r.data, "reset_token") && nonEmptyText (r.data.reset_token))
            {
                state.reset.token = r.data.reset_token;
                state.view = "senha";
            }
            else
            {
                state.error = message (r.ok ? "server_error" : r.error);
            }

            render();
        },

        async password (form)
        {
            const f = formData (form);

            if (f.password !== f.again)
            {
                state.error = L.mismatch;
                render();
                return;
            }

            const r = await api ("POST", "/v1/auth/password", { reset_token: state.reset.token, password: f.password });

            if (r.ok && has (r.data, "token") && nonEmptyText (r.data.token))
                return enter (r.data);

            const code = r.ok ? "server_error" : r.error;
            state.error = message (code);

            if (code === "invalid_token")
                state.view = "email";

            render();
        },

        async "change-password" (form)
        {
            const f = formData (form);
            const r = await api ("POST", "/v1/account/password", { current: f.current || "", password: f.password || "" });

            if (r.ok)
            {
                state.changingPassword = false;
                state.error = "";
                await loadApp();
            }
            else if (r.error !== "unauthorized")
            {
                // A refused token has already signed out, without a text.
                state.error = message (r.error);
            }

            render();
        }
    };

    async function withBusy (work)
    {
        state.busy = true;
        state.error = "";

        try
        {
            await work();
        }
        finally
        {
            state.busy = false;
        }
    }

    //==============================================================================
    // Actions

    function startInstall (button, label, list)
    {
        button.disabled = true;
        button.textContent = label;
        return install (list).then (render);
    }

    async function changeLanguage (lang)
    {
        setLang (lang);
        state.error = "";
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

        if (state.view === "app")
            await loadApp();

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
            state.view = "email";
            state.error = "";
            render();
        },

        forgot()
        {
            state.reset.forgot = true;
            state.view = "email";
            state.error = "";
            render();
        },

        back()
        {
            state.view = "entrar";
            state.error = "";
            render();
        },

        "change-email"()
        {
            state.view = "email";
            state.error = "";
            render();
        },

        async resend()
        {
            await api ("POST", "/v1/auth/start", { email: state.reset.email });
            state.error = L.resent;
            render();
        },

        async tab (button)
        {
            const tab = button.dataset.id;
            state.tab = tab;
            state.error = "";
            state.changingPassword = false;
            render();

            const loaded = await loadApp();

            if (loaded && state.view === "app" && state.tab === tab && ! state.changingPassword)
                render();
        },

        install (button)
        {
            const plugin = findPlugin (button.dataset.id);

            if (plugin !== null)
                return startInstall (button, L.installing, [ plugin ]);
        },

        "update-all" (button)
        {
            return startInstall (button, L.updating, pluginsWithUpdate());
        },

        async manual (button)
        {
            const plugin = findPlugin (button.dataset.id);

            if (plugin === null)
                return;

            const r = await native.openManual (plugin.line);
            state.error = isObject (r) && r.ok === true ? "" : message ("manual_unavailable");
            render();
        },

        "change-password"()
        {
            state.changingPassword = true;
            state.error = "";
            render();
        },

        "cancel-password"()
        {
            state.changingPassword = false;
            state.error = "";
            render();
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

    root.addEventListener ("click", (event) =>
    {
        const element = event.target instanceof Element ? event.target.closest ("[data-action]") : null;

        if (element === null || ! root.contains (element))
            return;

        const name = element.getAttribute ("data-action");

        if (has (actions, name))
            actions[name] (element);
    });

    root.addEventListener ("submit", (event) =>
    {
        event.preventDefault();

        const form = event.target;
        const name = form.getAttribute ("data-form");

        if (! has (forms, name) || state.busy)
            return;

        const submit = form.querySelector ("[type=submit]");

        if (submit !== null)
            submit.disabled = true;

        withBusy (() => forms[name] (form));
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

        state.api = nonEmptyText (c.api) ? c.api : "";
        state.appVersion = c.version === null || c.version === undefined ? "" : String (c.version);
        state.links = isObject (c.links) ? c.links : {};
        state.fixedShowcase = nonEmptyText (c.showcase) ? c.showcase : null;

        setLang (languageOf (c.lang));

        await loadShowcaseList();
        pickShowcase();

        const token = await native.getToken();
        state.token = nonEmptyText (token) ? token : null;

        if (state.token !== null && await loadApp())
        {
            state.view = "app";
            state.tab = "plugins";
        }
        else
        {
            state.view = "entrar";
        }

        render();
    }

    start();
})();
